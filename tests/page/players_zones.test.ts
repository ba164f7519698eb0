import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { Zone } from '../../src/lib/api/index.ts';
import type { LocationCard } from '../../src/lib/players/index.ts';
import { deferred, FakeShell, settle, type Deferred } from './fake_shell.ts';
import {
  argsOf,
  freshStore,
  report,
  savedKey,
  seedCards,
  zone,
  type Store,
} from './players_fixture.ts';

// Each test loads the store's modules afresh, which on a busy machine can take
// seconds.
vi.setConfig({ testTimeout: 30_000 });

let shell: FakeShell;
let store: Store;
let warn: ReturnType<typeof vi.spyOn>;

beforeEach(async () => {
  shell = new FakeShell().install();
  shell.answer('sonos_set_players', () => null).answer('save_settings', () => null);
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  store = await freshStore();
});
afterEach(() => {
  vi.useRealTimers();
});

const setPlayers = () => argsOf(shell, 'sonos_set_players');
const cardsNow = () => store.cards.map((card) => ({ ...card }));

describe('discovery', () => {
  const kitchen = zone('Kitchen', '192.168.1.31', 'RINCON_K');
  const cases: {
    name: string;
    card: { name?: string; ip: string; zone: string };
    zones: Zone[];
    after: { name?: string; ip: string; zone: string };
    applied: boolean;
  }[] = [
    {
      name: 'a zone that moved to another address is followed by its name',
      card: { ip: '192.168.1.20', zone: 'Kitchen' },
      zones: [zone('Den', '192.168.1.5'), kitchen],
      after: { ip: '192.168.1.31', zone: 'Kitchen' },
      applied: true,
    },
    {
      name: 'a renamed zone at the same address gives its new name, not the card’s',
      card: { name: 'Stage', ip: '192.168.1.31', zone: 'Kitchen' },
      zones: [zone('Galley', '192.168.1.31')],
      after: { name: 'Stage', ip: '192.168.1.31', zone: 'Galley' },
      applied: false,
    },
    {
      name: 'the address wins over the name',
      card: { ip: '192.168.1.31', zone: 'Den' },
      zones: [zone('Den', '192.168.1.5'), kitchen],
      after: { ip: '192.168.1.31', zone: 'Kitchen' },
      applied: false,
    },
    {
      name: 'of two zones with the card’s zone name the first is taken',
      card: { ip: '192.168.1.20', zone: 'Kitchen' },
      zones: [zone('Kitchen', '192.168.1.40'), kitchen],
      after: { ip: '192.168.1.40', zone: 'Kitchen' },
      applied: true,
    },
    {
      name: 'a name is matched exactly',
      card: { ip: '192.168.1.20', zone: 'kitchen' },
      zones: [kitchen],
      after: { ip: '192.168.1.20', zone: 'kitchen' },
      applied: false,
    },
    {
      name: 'a card whose zone is neither found nor named stays',
      card: { ip: '192.168.1.20', zone: '' },
      zones: [zone('', '192.168.1.40'), kitchen],
      after: { ip: '192.168.1.20', zone: '' },
      applied: false,
    },
    {
      name: 'a card without address is left alone',
      card: { ip: '', zone: 'Kitchen' },
      zones: [kitchen],
      after: { ip: '', zone: 'Kitchen' },
      applied: false,
    },
  ];

  it.each(cases)('$name', async ({ card, zones, after, applied }) => {
    shell.answer('sonos_discover', () => ({ zones }));
    seedCards(store, [{ id: 'c1', ...card }, { id: 'c2' }]);
    await store.runDiscovery();
    await settle();
    expect(store.cards[0]).toEqual({ id: 'c1', name: card.name ?? 'Player 1', ...after });
    expect(store.zoneList).toEqual(zones);
    expect(setPlayers().length).toBe(applied ? 1 : 0);
    expect(savedKey(shell, 'players')).toEqual([
      [
        { id: 'c1', name: card.name ?? 'Player 1', ...after },
        { id: 'c2', name: 'Player 2', ip: '', zone: '' },
      ],
    ]);
    expect(store.discoveryState).toEqual({ state: 'done', error: '' });
  });

  it('asks for the deep sweep only when told, and ignores a call while one runs', async () => {
    const answer = deferred();
    shell.answer('sonos_discover', () => answer.promise);
    const first = store.runDiscovery(true);
    expect(store.discoveryState.state).toBe('running');
    await store.runDiscovery(false);
    expect(argsOf(shell, 'sonos_discover')).toEqual([{ deep: true }]);
    answer.resolve({ zones: [] });
    await first;
    expect(store.discoveryState.state).toBe('done');
    await store.runDiscovery();
    expect(argsOf(shell, 'sonos_discover')).toEqual([{ deep: true }, { deep: false }]);
  });

  it('empties the zone list when nobody answers, and keeps everything on a failure', async () => {
    store.zoneList.push(zone('Den', '10.0.0.5'));
    shell.answer('sonos_discover', () => ({ zones: [] }));
    await store.runDiscovery();
    expect(store.zoneList).toEqual([]);
    store.zoneList.push(zone('Den', '10.0.0.5'));
    seedCards(store, [{ id: 'c1', ip: '10.0.0.9', zone: 'Den' }]);
    shell.answer('sonos_discover', () => Promise.reject('discovery broke'));
    await store.runDiscovery();
    expect(store.discoveryState).toEqual({ state: 'error', error: 'discovery broke' });
    expect(warn).toHaveBeenCalledWith('zone discovery failed', 'discovery broke');
    expect(store.zoneList).toEqual([zone('Den', '10.0.0.5')]);
    expect(store.cards[0].ip).toBe('10.0.0.9');
    shell.answer('sonos_discover', () => ({ zones: [] }));
    await store.runDiscovery();
    expect(store.discoveryState).toEqual({ state: 'done', error: '' });
  });
});

describe('topology refresh', () => {
  let answers: Deferred[];
  beforeEach(() => {
    answers = [];
    shell.answer('sonos_discover', () => {
      const answer = deferred();
      answers.push(answer);
      return answer.promise;
    });
  });

  it('folds the requests made during a pass into one more pass', async () => {
    const first = store.refreshTopology();
    void store.refreshTopology();
    void store.refreshTopology();
    void store.refreshTopology();
    await settle();
    expect(answers).toHaveLength(1);
    answers[0].resolve({ zones: [zone('A', '10.0.0.1')] });
    await settle();
    expect(store.zoneList).toEqual([zone('A', '10.0.0.1')]);
    expect(answers).toHaveLength(2);
    answers[1].resolve({ zones: [zone('B', '10.0.0.2')] });
    await first;
    expect(answers).toHaveLength(2);
    expect(store.zoneList).toEqual([zone('B', '10.0.0.2')]);
    expect(argsOf(shell, 'sonos_discover')).toEqual([{ deep: false }, { deep: false }]);
  });

  it('keeps the list on an empty answer, dropping the pass asked for meanwhile', async () => {
    store.zoneList.push(zone('A', '10.0.0.1'));
    const first = store.refreshTopology();
    void store.refreshTopology();
    answers[0].resolve({ zones: [] });
    await first;
    expect(answers).toHaveLength(1);
    expect(store.zoneList).toEqual([zone('A', '10.0.0.1')]);
    // Nothing is left running: the next request is a pass of its own.
    void store.refreshTopology();
    expect(answers).toHaveLength(2);
    answers[1].reject('no player');
    await settle();
    expect(warn).toHaveBeenCalledWith('zone topology refresh failed', 'no player');
    void store.refreshTopology();
    expect(answers).toHaveLength(3);
  });

  it('never touches the cards', async () => {
    seedCards(store, [{ id: 'c1', ip: '10.0.0.9', zone: 'A' }]);
    const done = store.refreshTopology();
    answers[0].resolve({ zones: [zone('A', '10.0.0.1')] });
    await done;
    expect(store.cards[0]).toMatchObject({ ip: '10.0.0.9', zone: 'A' });
    expect(store.discoveryState.state).toBe('idle');
    expect(shell.commands()).toEqual(['sonos_discover']);
  });
});

describe('zone by address', () => {
  it.each([
    ['10.0.0.7', true],
    [' 10.0.0.7 ', true],
    ['010.000.000.007', true],
    ['255.255.255.255', true],
    ['10.0.0', false],
    ['10.0.0.256', false],
    ['10.0.0.7.1', false],
    ['10.0.0.', false],
    ['10.0.0.0007', false],
    ['10.0.-1.7', false],
    ['10.0.0.x', false],
    ['１0.0.0.7', false],
    ['', false],
  ])('isIpv4Address(%j) is %s', (text, valid) => {
    expect(store.isIpv4Address(text)).toBe(valid);
  });

  it('answers the number of zones now known and leaves the cards alone', async () => {
    seedCards(store, [{ id: 'c1' }]);
    const known = [zone('Den', '10.0.0.5'), zone('Hall', '10.0.0.6')];
    shell.answer('sonos_add_zone', () => ({ zones: known }));
    await expect(store.addZoneByAddress(' 10.0.0.6 ')).resolves.toBe(2);
    expect(argsOf(shell, 'sonos_add_zone')).toEqual([{ ip: '10.0.0.6' }]);
    expect(store.zoneList).toEqual(known);
    expect(store.cards[0].ip).toBe('');
    expect(shell.commands()).toEqual(['sonos_add_zone']);
  });

  it.each([
    ['an empty answer', () => ({ zones: [] })],
    ['a rejection', () => Promise.reject('invalid args')],
  ])('answers none for %s and keeps the list', async (_name, answer) => {
    store.zoneList.push(zone('Den', '10.0.0.5'));
    shell.answer('sonos_add_zone', answer);
    await expect(store.addZoneByAddress('10.0.0.9')).resolves.toBeUndefined();
    expect(store.zoneList).toEqual([zone('Den', '10.0.0.5')]);
  });
});

describe('cards and zones', () => {
  it.each([
    [0, 1],
    [1, 1],
    [3.7, 3],
    [99, 99],
    [150, 99],
    [-4, 1],
  ])('setCardCount(%s) gives %s cards', (n, count) => {
    seedCards(store, [{ id: 'c1', name: 'Booth' }, { id: 'c2' }]);
    store.setCardCount(n);
    expect(store.cards).toHaveLength(count);
    expect(store.cards[0].id).toBe('c1');
    expect(store.cards.at(-1)!.name).toBe(count === 1 ? 'Booth' : `Player ${count}`);
    expect(setPlayers()).toHaveLength(1);
    expect((setPlayers()[0].players as unknown[]).length).toBe(count);
  });

  // A stand-in native side that runs held card sets in the order it answers them,
  // newest or oldest first: the set answered last is the one in force.
  it.each([
    ['oldest', (held: unknown[]) => 0],
    ['newest', (held: unknown[]) => held.length - 1],
  ])('leaves the newest card set in force when the %s call is answered first', async (_name, pick) => {
    const held: { count: number; answer: Deferred }[] = [];
    let inForce = 0;
    let mostHeld = 0;
    shell.answer('sonos_set_players', (args) => {
      const answer = deferred();
      held.push({ count: (args.players as unknown[]).length, answer });
      mostHeld = Math.max(mostHeld, held.length);
      return answer.promise;
    });
    seedCards(store, [{ id: 'c1' }]);
    for (const count of [2, 3, 4]) {
      store.setCardCount(count);
      await settle();
    }
    while (held.length > 0) {
      const [call] = held.splice(pick(held), 1);
      inForce = call.count;
      call.answer.resolve(null);
      await settle();
    }
    expect(inForce).toBe(4);
    expect(mostHeld).toBe(1);
    expect(setPlayers().map((call) => (call.players as unknown[]).length)).toEqual([2, 4]);
  });

  it('sends the next card set after a call that threw before it went out', async () => {
    const channel = window.__TAVORI_IPC__!;
    const invoke = channel.invoke.bind(channel);
    let throws = true;
    channel.invoke = (command: string, args?: unknown) => {
      if (command === 'sonos_set_players' && throws) {
        throws = false;
        throw new Error('not cloneable');
      }
      return invoke(command, args);
    };
    seedCards(store, [{ id: 'c1' }]);
    store.setCardCount(2);
    await settle();
    expect(warn).toHaveBeenCalledWith('applying players failed', new Error('not cloneable'));
    store.setCardCount(3);
    await settle();
    expect(setPlayers().map((call) => (call.players as unknown[]).length)).toEqual([3]);
  });

  it('forgets everything of the cards a smaller count removes', async () => {
    vi.useFakeTimers();
    shell.answer('sonos_set_volume', () => true);
    seedCards(store, [{ id: 'c1', ip: '10.0.0.1' }, { id: 'c2', ip: '10.0.0.2' }]);
    store.onStatus(report({ id: 'c2', ip: '10.0.0.2', coordinatorUuid: 'X' }));
    store.setTake('c2', { item: store.normalizeItem({ uri: 'x' }), started: false });
    store.setVolume('c2', 10);
    vi.advanceTimersByTime(10);
    store.setVolume('c2', 20);
    store.setCardCount(1);
    vi.advanceTimersByTime(500);
    expect(argsOf(shell, 'sonos_set_volume')).toEqual([{ id: 'c2', volume: 10 }]);
    // Its status, take, coordinator, hold, last level and miss count go with its record.
    expect(store.cardRecord('c2')).toBeUndefined();
    expect(store.cardStatus('c2')).toBeUndefined();
    expect(store.loadedTake('c2')).toBeUndefined();
    expect(store.lastLevel('c2')).toBeUndefined();
    // The removed card's poller may still send a last report, also once a new card
    // stands at its position with its address.
    store.setCardCount(2);
    store.assignZone(store.cards[1].id, '10.0.0.2');
    store.onStatus(report({ id: 'c2', ip: '10.0.0.2' }));
    expect(store.cardStatus('c2')).toBeUndefined();
    store.onStatus(report({ id: store.cards[1].id, ip: '10.0.0.2' }));
    expect(store.cardStatus(store.cards[1].id)).toBeDefined();
  });

  const den = zone('Den', '10.0.0.5', 'RINCON_D');
  it.each([
    ['the default name of its position', 'Player 2', '', 'Den'],
    ['a blank name', '  ', '', 'Den'],
    ['the name of its old zone', 'Kitchen', 'Kitchen', 'Den'],
    ['a name the user typed', 'Stage Left', 'Kitchen', 'Stage Left'],
    ['the default name of another position', 'Player 1', '', 'Player 1'],
  ])('a card with %s takes the zone name or keeps its own', (_name, before, oldZone, after) => {
    seedCards(store, [{ id: 'c1' }, { id: 'c2', name: before, ip: '10.0.0.9', zone: oldZone }]);
    store.zoneList.push(den);
    store.assignZone('c2', '10.0.0.5');
    expect(store.cards[1]).toEqual({ id: 'c2', name: after, ip: '10.0.0.5', zone: 'Den' });
    expect(setPlayers()).toEqual([
      {
        players: [
          { id: 'c1', name: 'Player 1', ip: '' },
          { id: 'c2', name: after, ip: '10.0.0.5' },
        ],
      },
    ]);
  });

  it('keeps the old status until the new zone reports, and marks the next reading', () => {
    seedCards(store, [{ id: 'c1', ip: '10.0.0.1', zone: 'Old' }]);
    store.zoneList.push(den, zone('', '10.0.0.7'));
    store.onStatus(report({ coordinatorUuid: 'X' }));
    store.takeJustConnected('c1');
    store.assignZone('c1', '10.0.0.5');
    expect(store.cardStatus('c1')).toBeDefined();
    expect(store.hasReading('c1')).toBe(false);
    store.onStatus(report({ ip: '10.0.0.5', coordinatorUuid: 'Y' }));
    expect(store.cardRecord('c1')?.justConnected).toBe(true);
    // The first coordinator after the reset is no group change.
    expect(shell.commands()).not.toContain('sonos_discover');
    // A zone without a name, or an address no zone has, leaves the name as it is.
    store.assignZone('c1', '10.0.0.7');
    store.assignZone('c1', '10.0.0.8');
    expect(store.cards[0]).toEqual({ id: 'c1', name: 'Den', ip: '10.0.0.8', zone: '' });
  });

  it('detaches a card for the empty address, forgetting its status and keeping its name', () => {
    seedCards(store, [{ id: 'c1', name: 'Booth', ip: '10.0.0.1', zone: 'Den' }]);
    store.onStatus(report());
    store.assignZone('c1', '');
    store.assignZone('nobody', '10.0.0.1');
    expect(store.cards[0]).toEqual({ id: 'c1', name: 'Booth', ip: '', zone: '' });
    expect(store.cardStatus('c1')).toBeUndefined();
    expect(setPlayers()).toHaveLength(1);
  });

  it('clears every zone, keeping names and takes', () => {
    seedCards(store, [
      { id: 'c1', name: 'Booth', ip: '10.0.0.1', zone: 'Den' },
      { id: 'c2', ip: '' },
    ]);
    store.onStatus(report());
    store.setTake('c1', { item: store.normalizeItem({ uri: 'x' }), started: true });
    store.clearZones();
    expect(cardsNow()).toEqual([
      { id: 'c1', name: 'Booth', ip: '', zone: '' },
      { id: 'c2', name: 'Player 2', ip: '', zone: '' },
    ]);
    expect(store.cardStatus('c1')).toBeUndefined();
    expect(store.loadedTake('c1')?.started).toBe(true);
    expect(setPlayers()).toHaveLength(1);
  });

  it('renames a card as typed and only saves; zone names replace every name', async () => {
    seedCards(store, [{ id: 'c1', ip: '10.0.0.1', zone: 'Den' }, { id: 'c2', name: 'Booth' }]);
    store.renameCard('c1', '  Stage ');
    expect(store.cards[0].name).toBe('  Stage ');
    store.useZoneNames();
    expect(store.cards.map((card) => card.name)).toEqual(['Den', 'Player 2']);
    await settle();
    expect(setPlayers()).toEqual([]);
    expect(savedKey(shell, 'players')).toHaveLength(2);
  });

  it.each([
    ['the first card has an address', { ip: '10.0.0.1' }, [den], '10.0.0.1'],
    ['no zone is known', {}, [], ''],
    ['the first card has no address', {}, [den], '10.0.0.5'],
  ])('assignFirstZone when %s', (_name, first, zones, ip) => {
    seedCards(store, [{ id: 'c1', ...first }]);
    store.zoneList.push(...zones);
    store.assignFirstZone();
    expect(store.cards[0].ip).toBe(ip);
  });
});

describe('grouping', () => {
  const leader = zone('Den', '10.0.0.5', 'RINCON_D', 'RINCON_D');
  const follower = zone('Hall', '10.0.0.6', 'RINCON_H', 'RINCON_D');
  const own = zone('Kitchen', '10.0.0.1', 'RINCON_1', 'RINCON_1');
  const alone = zone('Attic', '10.0.0.8', 'RINCON_A', '');
  const nameOnly = zone('Garage', '10.0.0.9', '', '');

  it('offers only other zones that lead a group', () => {
    store.zoneList.push(alone, leader, nameOnly, follower, own);
    expect(store.groupTargets('RINCON_1')).toEqual([alone, leader]);
    expect(store.groupTargets('')).toEqual([alone, leader, own]);
  });

  it('joins at once and shows a refusal', async () => {
    shell.answer('sonos_group_join', () => false);
    seedCards(store, [{ id: 'c1', ip: '10.0.0.1' }, { id: 'c2' }]);
    store.zoneList.push(leader, own);
    store.onStatus(report());
    const joined = store.groupWith('c1', 'RINCON_D');
    expect(store.isGroupFollower('c1')).toBe(true);
    expect(store.groupLeaderName('c1')).toBe('Den');
    await joined;
    expect(argsOf(shell, 'sonos_group_join')).toEqual([
      { uuid: 'RINCON_1', targetUuid: 'RINCON_D' },
    ]);
    expect(store.toasts.map((t) => [t.kind, t.msg])).toEqual([
      ['error', 'The zone did not accept that command.'],
    ]);
    // A card without status has no zone to move.
    await store.groupWith('c2', 'RINCON_D');
    expect(argsOf(shell, 'sonos_group_join')).toHaveLength(1);
    expect(store.isGroupFollower('c2')).toBe(false);
    expect(store.groupLeaderName('c2')).toBe('');
  });

  it.each([
    ['accepted', () => true, [], []],
    ['refused', () => false, ['The zone did not accept that command.'], []],
    [
      'rejected',
      () => Promise.reject('gone'),
      ['The zone did not accept that command.'],
      ['leave group failed'],
    ],
  ])('leaving a group %s', async (_name, answer, messages, warnings) => {
    shell.answer('sonos_leave_group', answer);
    await store.leaveGroup('c1');
    expect(argsOf(shell, 'sonos_leave_group')).toEqual([{ id: 'c1' }]);
    expect(store.toasts.map((t) => t.msg)).toEqual(messages);
    expect(warn.mock.calls.map((call) => call[0])).toEqual(warnings);
  });

  // Moved to another zone, a card shows the old zone's status until the new zone
  // reports: neither the menu nor a join may act on the old zone meanwhile.
  it('offers no zone and joins nothing while the status is of the previous zone', async () => {
    shell.answer('sonos_group_join', () => true);
    const moved = zone('Attic', '10.0.0.8', 'RINCON_A', 'RINCON_A');
    seedCards(store, [{ id: 'c1', ip: '10.0.0.1' }]);
    store.zoneList.push(leader, own, moved);
    store.onStatus(report());
    expect(store.groupMenuTargets('c1')).toEqual([leader, moved]);

    store.assignZone('c1', '10.0.0.8');
    expect(store.cardStatus('c1')?.uuid).toBe('RINCON_1');
    expect(store.groupMenuTargets('c1')).toEqual([]);
    await store.groupWith('c1', 'RINCON_D');
    expect(argsOf(shell, 'sonos_group_join')).toEqual([]);
    expect(store.isGroupFollower('c1')).toBe(false);

    store.onStatus(report({ ip: '10.0.0.8', uuid: 'RINCON_A' }));
    expect(store.groupMenuTargets('c1')).toEqual([leader, own]);
    await store.groupWith('c1', 'RINCON_D');
    expect(argsOf(shell, 'sonos_group_join')).toEqual([
      { uuid: 'RINCON_A', targetUuid: 'RINCON_D' },
    ]);
  });

  it('logs a rejected join', async () => {
    shell.answer('sonos_group_join', () => Promise.reject('gone'));
    seedCards(store, [{ id: 'c1', ip: '10.0.0.1' }]);
    store.onStatus(report());
    await store.groupWith('c1', 'RINCON_D');
    expect(warn).toHaveBeenCalledWith('group with failed', 'gone');
    expect(store.toasts).toHaveLength(1);
  });
});

describe('locations', () => {
  const item = (uri: string) => ({
    id: '',
    title: uri,
    artist: '',
    album: '',
    upnpClass: '',
    albumArtUri: '',
    uri,
    durationMs: 0,
    metadata: '',
    isContainer: false,
  });
  const located = (n: number) =>
    Array.from({ length: n }, (_, i) => ({ name: `L${i}`, ip: `10.1.0.${i}`, zone: `Z${i}` }));

  function fiveCards() {
    seedCards(
      store,
      Array.from({ length: 5 }, (_, i) => ({ id: `c${i}`, ip: `10.0.0.${i}`, zone: `Z${i}` })),
    );
    for (const card of store.cards) store.onStatus(report({ id: card.id, ip: card.ip }));
  }

  it('saves the cards with copies of their takes, "Location" for a blank name', async () => {
    seedCards(store, [{ id: 'c1', name: 'Booth', ip: '10.0.0.1', zone: 'Den' }, { id: 'c2' }]);
    const track = { index: 2, item: item('t') };
    store.setTake('c1', { item: item('x-1'), started: true, track });
    const saved = store.saveLocation('   ');
    expect(saved.id).toMatch(/^loc-[0-9a-z]+-[0-9a-z]{5}$/);
    expect(saved.name).toBe('Location');
    expect(saved.players).toEqual([
      {
        name: 'Booth',
        ip: '10.0.0.1',
        zone: 'Den',
        loaded: { item: item('x-1'), started: true, track: { index: 2, item: item('t') } },
      },
      { name: 'Player 2', ip: '', zone: '' },
    ]);
    expect(saved.players[0].loaded!.item).not.toBe(store.loadedTake('c1')!.item);
    expect(store.saveLocation(' Stage ').name).toBe('Stage');
    await settle();
    const stored = savedKey(shell, 'locations');
    expect(stored).toHaveLength(2);
    expect(stored[1]).toEqual([
      saved,
      { id: store.locationList[1].id, name: 'Stage', players: saved.players },
    ]);
  });

  it.each([
    [3, ['c0', 'c1', 'c2']],
    [5, ['c0', 'c1', 'c2', 'c3', 'c4']],
    [7, ['c0', 'c1', 'c2', 'c3', 'c4', 'new', 'new']],
  ])('loading %s cards over 5 keeps the ids by position', async (n, ids) => {
    fiveCards();
    store.setTake('c0', { item: item('old'), started: true });
    const players: LocationCard[] = located(n);
    players[1].loaded = { item: item('x-1'), started: false };
    store.locationList.push({ id: 'loc-a', name: 'A', players });
    store.loadLocation('loc-a');
    expect(store.cards.map((card, i) => (card.id === ids[i] ? ids[i] : 'new'))).toEqual(ids);
    expect(new Set(store.cards.map((card) => card.id)).size).toBe(n);
    expect(store.cards.map(({ name, ip, zone }) => ({ name, ip, zone }))).toEqual(located(n));
    for (const id of new Set([...ids, ...store.cards.map((card) => card.id)])) {
      expect(store.cardStatus(id), id).toBeUndefined();
      expect(store.hasReading(id), id).toBe(false);
      expect(store.cardRecord(id)?.lastCoordinator, id).toBeUndefined();
    }
    expect(store.loadedTake('c0')).toBeUndefined();
    expect(store.loadedTake(store.cards[1].id)).toEqual({ item: item('x-1'), started: false });
    store.locationList[0].players[1].loaded!.item.title = 'changed in the location';
    expect(store.loadedTake(store.cards[1].id)!.item.title).toBe('x-1');
    expect(setPlayers()).toHaveLength(1);
    expect(store.locationIsActive(store.locationList[0])).toBe(true);
    expect(store.activeLocation()?.id).toBe('loc-a');
    // A report the old zone still sends for a reused id is not taken.
    store.onStatus(report({ id: 'c0', ip: '10.0.0.0' }));
    expect(store.cardStatus('c0')).toBeUndefined();
  });

  it('loads an empty location as a first start does, and nothing for an unknown id', () => {
    fiveCards();
    store.loadLocation('loc-none');
    expect(store.cards).toHaveLength(5);
    expect(setPlayers()).toHaveLength(0);
    store.locationList.push({ id: 'loc-e', name: 'E', players: [] });
    store.loadLocation('loc-e');
    expect(cardsNow()).toEqual([{ id: 'c0', name: 'Player 1', ip: '', zone: '' }]);
  });

  it('is active only with the same addresses in the same order', () => {
    seedCards(store, [
      { id: 'c1', ip: '10.0.0.1' },
      { id: 'c2', ip: '10.0.0.2' },
    ]);
    const saved = store.saveLocation('Two');
    store.renameCard('c1', 'Other');
    store.setTake('c1', { item: item('x'), started: false });
    expect(store.locationIsActive(saved)).toBe(true);
    store.cards[0].ip = '10.0.0.2';
    store.cards[1].ip = '10.0.0.1';
    expect(store.locationIsActive(saved)).toBe(false);
    expect(store.activeLocation()).toBeUndefined();
    store.cards[1].ip = '10.0.0.2';
    store.cards[0].ip = '10.0.0.1';
    store.setCardCount(3);
    expect(store.locationIsActive(saved)).toBe(false);
  });

  it('renames with the trimmed name unless blank, and deletes', async () => {
    store.locationList.push(
      { id: 'a', name: 'A', players: [] },
      { id: 'b', name: 'B', players: [] },
    );
    store.renameLocation('a', '  Main  ');
    store.renameLocation('b', '   ');
    expect(store.locationList.map((l) => l.name)).toEqual(['Main', 'B']);
    store.deleteLocation('a');
    store.deleteLocation('nothing');
    await settle();
    expect(savedKey(shell, 'locations')).toEqual([
      [
        { id: 'a', name: 'Main', players: [] },
        { id: 'b', name: 'B', players: [] },
      ],
      [
        { id: 'a', name: 'Main', players: [] },
        { id: 'b', name: 'B', players: [] },
      ],
      [{ id: 'b', name: 'B', players: [] }],
    ]);
  });

  it('reads the stored locations at start-up, skipping what is none', async () => {
    vi.useFakeTimers();
    const stored = [
      {
        id: 'l1',
        name: ' Stage ',
        players: [{ name: 'A', ip: '10.0.0.1', zone: 'Den', loaded: { item: { uri: 'x' } } }],
      },
      { id: 'l2', name: '  ', players: [{ name: 5, ip: null }, 'card'] },
      { id: 'l3', players: Array.from({ length: 120 }, () => ({})) },
      { id: '', name: 'no id', players: [] },
      { id: 'l4', name: 'no players' },
      { id: 9, players: [] },
      'location',
    ];
    shell
      .answer('load_settings', () => ({ locations: stored }))
      .answer('sonos_discover', () => ({ zones: [] }));
    await store.settings.loadSettingsStep();
    await store.startPlayers();
    expect(store.locationList.map((l) => [l.id, l.name, l.players.length])).toEqual([
      ['l1', ' Stage ', 1],
      ['l2', 'Location', 2],
      ['l3', 'Location', 99],
    ]);
    expect(store.locationList[0].players[0]).toEqual({
      name: 'A',
      ip: '10.0.0.1',
      zone: 'Den',
      loaded: { item: store.normalizeItem({ uri: 'x' }), started: false },
    });
    expect(store.locationList[1].players).toEqual([
      { name: '', ip: '', zone: '' },
      { name: '', ip: '', zone: '' },
    ]);
  });
});
