import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import type { Item, PushPlayer, PushSnapshot } from '../../src/lib/api/index.ts';
import { deferred, FakeShell } from './fake_shell.ts';
import {
  argsOf,
  freshStore,
  report,
  seedCards,
  STORE_WARM_UP_MS,
  warmStore,
  zone,
  type Store,
} from './players_fixture.ts';

beforeAll(warmStore, STORE_WARM_UP_MS);

function item(n: number, patch: Partial<Item> = {}): Item {
  return {
    id: `FV:2/${n}`,
    title: `Favourite ${n}`,
    artist: `Artist ${n}`,
    album: '',
    upnpClass: 'object.itemobject.item.sonos-favorite',
    albumArtUri: '',
    uri: `x-sonosapi-stream:s${n}`,
    durationMs: 0,
    metadata: `<DIDL-Lite>${n}</DIDL-Lite>`,
    isContainer: false,
    ...patch,
  };
}
const FAVOURITES = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10].map((n) => item(n));

let shell: FakeShell;
let store: Store;
let control: typeof import('../../src/lib/controlApi/index.ts');
let warn: ReturnType<typeof vi.spyOn>;

beforeEach(async () => {
  vi.useFakeTimers();
  shell = new FakeShell().install();
  shell
    .answer('save_settings', () => null)
    .answer('sonos_set_players', () => null)
    .answer('sonos_transport', () => true)
    .answer('sonos_play_item', () => true)
    .answer('sonos_set_volume', () => true)
    .answer('sonos_browse', () => ({ ok: true, items: FAVOURITES }))
    .answer('ws_api_push', () => null);
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  store = await freshStore();
  control = await import('../../src/lib/controlApi/index.ts');
  seedCards(store, [
    { id: 'c1', name: 'Kitchen', ip: '10.0.0.1', zone: 'Kitchen' },
    { id: 'c2', name: 'Den', ip: '10.0.0.2', zone: 'Den' },
  ]);
  store.startClock();
});
afterEach(() => {
  vi.useRealTimers();
});

const pushes = () => argsOf(shell, 'ws_api_push').map((args) => args.snapshot as PushSnapshot);
const warnings = () => warn.mock.calls.map((call) => call[0]);
// What reached the zones: every command but saves and pushes.
const zoneCommands = (from: number) =>
  shell.calls
    .slice(from)
    .filter((call) => call.command !== 'save_settings' && call.command !== 'ws_api_push');

const playRequest = (sent: Item) => ({
  command: 'sonos_play_item',
  args: {
    id: 'c1',
    uri: sent.uri,
    metadata: sent.metadata,
    track: 0,
    mode: { automation: false, randomize: false },
  },
});
const transport = (action: string) => ({ command: 'sonos_transport', args: { id: 'c1', action } });

// Card 1 as its zone first reports it: stopped at 20 %.
const reading = () => store.onStatus(report({ state: 'STOPPED', volume: 20 }));
const cue = (n: number) => store.loadItem('c1', FAVOURITES[n - 1]);
const started = (n: number) => store.setTake('c1', { item: FAVOURITES[n - 1], started: true });

describe('remote commands on cards', () => {
  const cases: {
    name: string;
    given?: () => void;
    event: 'udp-command' | 'ws-api:set';
    payload: Record<string, unknown>;
    warns?: string[];
    sent?: unknown[];
    // A snapshot handed to the throttle at once, and what it says of card 1.
    pushed?: Partial<PushPlayer>;
    take?: { item: Item; started: boolean } | null;
  }[] = [
    {
      name: 'udp play for a missing card',
      event: 'udp-command',
      payload: { action: 'play', player: 3 },
      warns: ['udp: no card 3 — ignoring play'],
    },
    {
      name: 'udp play starts a cued take as the play button would',
      given: () => cue(3),
      event: 'udp-command',
      payload: { action: 'play', player: 1 },
      sent: [playRequest(FAVOURITES[2])],
      take: { item: FAVOURITES[2], started: true },
    },
    {
      name: 'udp play on a started take resumes the zone',
      given: () => started(3),
      event: 'udp-command',
      payload: { action: 'play', player: 1 },
      sent: [transport('play')],
    },
    {
      name: 'udp stop',
      given: () => cue(3),
      event: 'udp-command',
      payload: { action: 'stop', player: 1 },
      sent: [transport('stop')],
      take: { item: FAVOURITES[2], started: false },
    },
    {
      name: 'a volume write for a missing card',
      event: 'ws-api:set',
      payload: { player: 3, key: 'volume', value: 40 },
      warns: ['ws-api: no card 3 — ignoring set volume'],
      pushed: { volume: 0 },
    },
    {
      name: 'a volume write before the first reading is refused',
      event: 'ws-api:set',
      payload: { player: 1, key: 'volume', value: 40 },
      warns: [
        'ws-api: card 1 has no reading from its zone yet — ignoring volume 40; Sonos sets the level on connect',
      ],
      pushed: { volume: 0, on: false },
    },
    {
      name: 'a volume write after the first reading',
      given: reading,
      event: 'ws-api:set',
      payload: { player: 1, key: 'volume', value: 40 },
      sent: [{ command: 'sonos_set_volume', args: { id: 'c1', volume: 40 } }],
      pushed: { volume: 40 },
    },
    {
      name: 'a volume that is not a number is ignored without a word',
      given: reading,
      event: 'ws-api:set',
      payload: { player: 1, key: 'volume', value: true },
      pushed: { volume: 20 },
    },
    {
      name: 'sel 0 is ignored without a word',
      event: 'ws-api:set',
      payload: { player: 1, key: 'sel', value: 0 },
      pushed: { sel: 0, favorites: 10 },
      take: null,
    },
    {
      name: 'sel beyond the favourites',
      given: () => cue(3),
      event: 'ws-api:set',
      payload: { player: 1, key: 'sel', value: 12 },
      warns: ['ws-api: favourite 12 does not exist — ignoring sel'],
      pushed: { sel: 3 },
      take: { item: FAVOURITES[2], started: false },
    },
    {
      name: 'sel 2 cues the second favourite and plays nothing',
      given: () => started(5),
      event: 'ws-api:set',
      payload: { player: 1, key: 'sel', value: 2 },
      pushed: { sel: 2 },
      take: { item: FAVOURITES[1], started: false },
    },
    {
      name: '"on" false stops the zone and pushes nothing',
      event: 'ws-api:set',
      payload: { player: 1, key: 'on', value: false },
      sent: [transport('stop')],
    },
    {
      name: '"on" true plays a cued take and pushes nothing',
      given: () => cue(4),
      event: 'ws-api:set',
      payload: { player: 1, key: 'on', value: true },
      sent: [playRequest(FAVOURITES[3])],
    },
    {
      name: 'an unknown key changes nothing but is answered with a snapshot',
      event: 'ws-api:set',
      payload: { player: 1, key: 'mute', value: 1 },
      pushed: { name: 'Kitchen' },
    },
  ];

  for (const c of cases) {
    it(c.name, async () => {
      await control.loadFavorites();
      await control.listenUdpCommands();
      await control.listenFaderSets();
      c.given?.();
      await vi.advanceTimersByTimeAsync(0);
      const before = shell.calls.length;
      warn.mockClear();
      shell.emit(c.event, c.payload);
      // Handed over at once: the throttle sends its first snapshot without waiting.
      const pushed = pushes();
      expect(pushed).toHaveLength(c.pushed ? 1 : 0);
      if (c.pushed) expect(pushed[0].players[0]).toMatchObject(c.pushed);
      await vi.advanceTimersByTimeAsync(1000);
      expect(zoneCommands(before)).toEqual(c.sent ?? []);
      expect(warnings()).toEqual(c.warns ?? []);
      if (c.take !== undefined) expect(store.loadedTake('c1') ?? null).toEqual(c.take);
    });
  }

  it('listens to each event once, however often the steps run', async () => {
    await control.listenUdpCommands();
    await control.listenUdpCommands();
    await control.listenFaderSets();
    await control.listenFaderSets();
    cue(3);
    shell.emit('udp-command', { action: 'stop', player: 1 });
    shell.emit('ws-api:set', { player: 1, key: 'sel', value: 1 });
    await vi.advanceTimersByTimeAsync(1000);
    expect(zoneCommands(0)).toEqual([transport('stop')]);
    expect(pushes()).toHaveLength(1);
  });

  it('fails the start-up step when the event cannot be listened to', async () => {
    window.__TAVORI_IPC__!.listen = () => Promise.reject('no events here');
    await expect(control.listenUdpCommands()).rejects.toBe('no events here');
    await expect(control.listenFaderSets()).rejects.toBe('no events here');
  });
});

// A snapshot carrying one named card, optionally (re)connected.
const named = (name: string, justConnected = false): PushSnapshot => ({
  players: [
    { name, justConnected, volume: 0, on: false, sel: 0, favorites: 0, zone: '', take: null },
  ],
});

describe('the push throttle', () => {
  const cases: {
    name: string;
    // Milliseconds from the start; "back" steps the wall clock back an hour.
    handed: { at: number; name?: string; justConnected?: boolean; back?: boolean }[];
    sent: [number, string][];
  }[] = [
    {
      name: 'at 0, 100 and 200 ms: the first at once, the newest at 250 ms',
      handed: [
        { at: 0, name: 'a' },
        { at: 100, name: 'b' },
        { at: 200, name: 'c' },
      ],
      sent: [
        [0, 'a'],
        [250, 'c'],
      ],
    },
    {
      name: 'after a quiet window a snapshot goes out at once',
      handed: [
        { at: 0, name: 'a' },
        { at: 400, name: 'b' },
      ],
      sent: [
        [0, 'a'],
        [400, 'b'],
      ],
    },
    {
      name: 'a connected card goes out at once, 10 ms after a push, and the next waits',
      handed: [
        { at: 0, name: 'a' },
        { at: 10, name: 'b', justConnected: true },
        { at: 20, name: 'c' },
      ],
      sent: [
        [0, 'a'],
        [10, 'b'],
        [260, 'c'],
      ],
    },
    {
      name: 'a connected card takes the place of the one waiting',
      handed: [
        { at: 0, name: 'a' },
        { at: 100, name: 'b' },
        { at: 150, name: 'c', justConnected: true },
      ],
      sent: [
        [0, 'a'],
        [150, 'c'],
      ],
    },
    {
      name: 'the wall clock stepping back holds nothing up',
      handed: [{ at: 0, name: 'a' }, { at: 100, back: true }, { at: 300, name: 'b' }],
      sent: [
        [0, 'a'],
        [300, 'b'],
      ],
    },
  ];

  for (const c of cases) {
    it(c.name, async () => {
      const start = performance.now();
      const sent: [number, string][] = [];
      shell.answer('ws_api_push', (args) => {
        sent.push([performance.now() - start, (args.snapshot as PushSnapshot).players[0].name]);
        return null;
      });
      let now = 0;
      for (const step of c.handed) {
        await vi.advanceTimersByTimeAsync(step.at - now);
        now = step.at;
        if (step.back) vi.setSystemTime(Date.now() - 3_600_000);
        else control.schedulePush(named(step.name!, step.justConnected));
      }
      await vi.advanceTimersByTimeAsync(2000);
      expect(sent).toEqual(c.sent);
    });
  }

  it('logs a rejected push once per distinct text, again after a success', async () => {
    const answers = ['A', 'A', null, 'A', 'B', 'B'];
    shell.answer('ws_api_push', () => {
      const answer = answers.shift();
      if (answer) throw answer;
      return null;
    });
    for (let n = 0; n < 6; n++) {
      control.schedulePush(named(`${n}`));
      await vi.advanceTimersByTimeAsync(300);
    }
    const text =
      'control api: push rejected — connected surfaces will see stale cards until this clears:';
    expect(warn.mock.calls).toEqual([
      [text, 'A'],
      [text, 'A'],
      [text, 'B'],
    ]);
  });
});

describe('the snapshot', () => {
  const KEYS = ['name', 'justConnected', 'volume', 'on', 'sel', 'favorites', 'zone', 'take'];
  const cases: {
    name: string;
    steps: (() => void)[];
    // Card 1 in the snapshot built after each step.
    seen: Partial<PushPlayer>[];
  }[] = [
    {
      name: 'a card that never had a reading',
      steps: [() => {}],
      seen: [
        {
          name: 'Kitchen',
          justConnected: false,
          volume: 0,
          on: false,
          sel: 0,
          favorites: 10,
          zone: 'Kitchen',
          take: null,
        },
      ],
    },
    {
      name: 'the first reading is announced once',
      steps: [() => store.onStatus(report({ volume: 30 })), () => {}],
      seen: [
        { justConnected: true, volume: 30, on: true },
        { justConnected: false, volume: 30, on: true },
      ],
    },
    {
      name: 'an offline card keeps its last level and on-state, and is announced on its return',
      steps: [
        () => store.onStatus(report({ volume: 30 })),
        () => store.onStatus(report({ online: false, state: 'STOPPED', volume: -1 })),
        () => store.onStatus(report({ online: false, state: 'STOPPED', volume: -1 })),
        () => store.onStatus(report({ state: 'STOPPED', volume: 25 })),
        () => {},
      ],
      seen: [
        { justConnected: true, volume: 30, on: true },
        { justConnected: false, volume: 30, on: true },
        { justConnected: false, volume: 30, on: true },
        { justConnected: true, volume: 25, on: false },
        { justConnected: false, volume: 25, on: false },
      ],
    },
    {
      name: 'an online report without a volume keeps the last level',
      steps: [
        () => store.onStatus(report({ state: 'STOPPED', volume: 30 })),
        () => store.onStatus(report({ volume: -1 })),
      ],
      seen: [
        { volume: 30, on: false },
        { volume: 30, on: false },
      ],
    },
    {
      name: 'a cued take: no elapsed time, the status duration when the item has none',
      steps: [() => store.onStatus(report({ durationMs: 180000 })), () => cue(4)],
      seen: [
        { take: null, sel: 0 },
        {
          sel: 4,
          take: { label: 'Favourite 4', artist: 'Artist 4', elapsedMs: 0, durationMs: 180000 },
        },
      ],
    },
    {
      name: 'the item’s own duration, rounded, before the status’s; no favourite matches',
      steps: [() => store.loadItem('c1', item(11, { durationMs: 1234.5 }))],
      seen: [
        {
          sel: 0,
          take: { label: 'Favourite 11', artist: 'Artist 11', elapsedMs: 0, durationMs: 1235 },
        },
      ],
    },
    {
      name: 'a started take on a playing zone runs on with the clock',
      steps: [
        () => store.onStatus(report({ positionMs: 10000 })),
        () => started(2),
        () => vi.advanceTimersByTime(250),
        () => vi.advanceTimersByTime(250),
        () => store.onStatus(report({ state: 'PAUSED_PLAYBACK', positionMs: 10400 })),
        () => vi.advanceTimersByTime(250),
      ],
      seen: [
        { take: null },
        { take: { label: 'Favourite 2', artist: 'Artist 2', elapsedMs: 10000, durationMs: 300000 } },
        { take: { label: 'Favourite 2', artist: 'Artist 2', elapsedMs: 10250, durationMs: 300000 } },
        { take: { label: 'Favourite 2', artist: 'Artist 2', elapsedMs: 10500, durationMs: 300000 } },
        { take: { label: 'Favourite 2', artist: 'Artist 2', elapsedMs: 10400, durationMs: 300000 } },
        { take: { label: 'Favourite 2', artist: 'Artist 2', elapsedMs: 10400, durationMs: 300000 } },
      ],
    },
  ];

  for (const c of cases) {
    it(c.name, async () => {
      await control.loadFavorites();
      c.steps.forEach((step, i) => {
        step();
        const snapshot = control.buildSnapshot();
        expect(snapshot.players.map((player) => player.name)).toEqual(['Kitchen', 'Den']);
        expect(Object.keys(snapshot.players[0])).toEqual(KEYS);
        expect(snapshot.players[0], `after step ${i + 1}`).toMatchObject(c.seen[i]);
      });
    });
  }

  it('finds card n at position n-1 and none outside the cards', () => {
    expect([0, 1, 2, 3, 1.5, -1].map((n) => control.cardByNumber(n)?.id)).toEqual([
      undefined,
      'c1',
      'c2',
      undefined,
      undefined,
      undefined,
    ]);
  });
});

describe('favourites for the remote protocols', () => {
  const cases: {
    name: string;
    ips: [string, string];
    answer: () => unknown;
    refresh?: boolean;
    browsed: unknown[];
    list: Item[];
    warns?: unknown[][];
  }[] = [
    {
      name: 'from the first card that has a zone',
      ips: ['', '10.0.0.2'],
      answer: () => ({ ok: true, items: FAVOURITES.slice(0, 2) }),
      refresh: true,
      browsed: [{ id: 'c2', kind: 'favorites', arg: '', refresh: true }],
      list: FAVOURITES.slice(0, 2),
    },
    {
      name: 'not without a card that has a zone',
      ips: ['', ''],
      answer: () => ({ ok: true, items: FAVOURITES }),
      browsed: [],
      list: FAVOURITES.slice(0, 1),
    },
    {
      name: 'an answer that is not ok keeps the list',
      ips: ['10.0.0.1', ''],
      answer: () => ({ ok: false, items: [] }),
      browsed: [{ id: 'c1', kind: 'favorites', arg: '', refresh: false }],
      list: FAVOURITES.slice(0, 1),
    },
    {
      name: 'a failure is logged and keeps the list',
      ips: ['10.0.0.1', ''],
      answer: () => {
        throw 'zone gone';
      },
      browsed: [{ id: 'c1', kind: 'favorites', arg: '', refresh: false }],
      list: FAVOURITES.slice(0, 1),
      warns: [['favourites for the remote protocols failed to load', 'zone gone']],
    },
  ];

  for (const c of cases) {
    it(c.name, async () => {
      store.cards[0].ip = c.ips[0];
      store.cards[1].ip = c.ips[1];
      control.favoriteList.push(FAVOURITES[0]);
      shell.answer('sonos_browse', c.answer);
      await control.loadFavorites(c.refresh);
      expect(argsOf(shell, 'sonos_browse')).toEqual(c.browsed);
      expect(control.favoriteList).toEqual(c.list);
      expect(warn.mock.calls).toEqual(c.warns ?? []);
    });
  }

  it('waits until the native side has answered the card set', async () => {
    const first = deferred();
    const second = deferred();
    const answers = [first, second];
    shell.answer('sonos_set_players', () => answers.shift()!.promise);
    store.applyCards();
    const loading = control.loadFavorites();
    // A card set changed while waiting is waited for too.
    await vi.advanceTimersByTimeAsync(0);
    store.applyCards();
    first.resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(argsOf(shell, 'sonos_browse')).toEqual([]);
    second.reject('refused');
    await loading;
    expect(argsOf(shell, 'sonos_browse')).toHaveLength(1);
    expect(control.favoriteList).toHaveLength(10);
  });

  it('on a first start, loads them from the found zone once the native side has it', async () => {
    vi.resetModules();
    shell.answer('load_settings', () => ({ players: [] }));
    shell.answer('sonos_discover', () => ({ zones: [zone('Den', '10.0.0.5', 'RINCON_5')] }));
    const applied = deferred();
    let setPlayers = 0;
    shell.answer('sonos_set_players', () => (++setPlayers === 1 ? null : applied.promise));
    const fresh = await freshStore();
    const favourites = (await import('../../src/lib/controlApi/index.ts')).favoriteList;
    await fresh.settings.loadSettingsStep();
    await fresh.startPlayers();
    await vi.advanceTimersByTimeAsync(0);
    expect(fresh.cards[0].ip).toBe('10.0.0.5');
    expect(argsOf(shell, 'sonos_browse')).toEqual([]);
    applied.resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(argsOf(shell, 'sonos_browse')).toEqual([
      { id: fresh.cards[0].id, kind: 'favorites', arg: '', refresh: false },
    ]);
    expect(favourites).toHaveLength(10);
  });
});

describe('the snapshot effect', () => {
  async function mountHost() {
    const { mount, unmount, flushSync } = await import('svelte');
    const { default: Host } = await import('./SnapshotEffectHost.svelte');
    const target = document.body.appendChild(document.createElement('div'));
    const host = mount(Host, { target });
    flushSync();
    return () => {
      unmount(host);
      target.remove();
    };
  }
  let end: (() => void) | undefined;
  afterEach(() => {
    end?.();
    end = undefined;
  });
  const card1 = () => pushes().map((snapshot) => snapshot.players[0]);

  it('pushes at mount, on a change, and once for changes made together', async () => {
    await control.loadFavorites();
    end = await mountHost();
    expect(card1()).toMatchObject([{ name: 'Kitchen', take: null }]);
    await vi.advanceTimersByTimeAsync(1000);
    store.cards[0].name = 'Booth';
    cue(2);
    await vi.advanceTimersByTimeAsync(0);
    expect(card1()).toHaveLength(2);
    expect(card1()[1]).toMatchObject({ name: 'Booth', sel: 2 });
    // Nothing further: the run that took the change did not run again.
    await vi.advanceTimersByTimeAsync(1000);
    expect(card1()).toHaveLength(2);
  });

  it('announces a first reading at once and exactly once', async () => {
    end = await mountHost();
    await vi.advanceTimersByTimeAsync(100);
    reading();
    await vi.advanceTimersByTimeAsync(0);
    expect(card1().map((player) => player.justConnected)).toEqual([false, true]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(card1()).toHaveLength(2);
  });

  // Changes while the throttle waits: what goes out at the end of the window, and
  // when, in ms after the mount's push.
  const waiting: {
    name: string;
    steps: { at: number; change: () => void }[];
    sent: [number, Partial<PushPlayer>][];
  }[] = [
    {
      name: 'the window ends with the newest state, and a later change alone is pushed',
      steps: [
        { at: 100, change: () => (store.cards[0].name = 'Booth') },
        { at: 150, change: () => cue(2) },
        { at: 1000, change: () => cue(3) },
      ],
      sent: [
        [0, { name: 'Kitchen', sel: 0 }],
        [250, { name: 'Booth', sel: 2 }],
        [1000, { name: 'Booth', sel: 3 }],
      ],
    },
    {
      name: 'a first reading while a change waits goes out at once, and nothing after',
      steps: [
        { at: 50, change: () => (store.cards[0].name = 'Booth') },
        { at: 100, change: reading },
      ],
      sent: [
        [0, { name: 'Kitchen', justConnected: false }],
        [100, { name: 'Booth', justConnected: true, volume: 20 }],
      ],
    },
    {
      name: 'a change after a handed-over snapshot is what the window ends with',
      steps: [
        { at: 100, change: () => control.schedulePush(control.buildSnapshot()) },
        { at: 150, change: () => (store.cards[0].name = 'Booth') },
      ],
      sent: [
        [0, { name: 'Kitchen' }],
        [250, { name: 'Booth' }],
      ],
    },
  ];
  for (const c of waiting) {
    it(c.name, async () => {
      await control.loadFavorites();
      const start = performance.now();
      const sent: [number, PushPlayer][] = [];
      shell.answer('ws_api_push', (args) => {
        sent.push([performance.now() - start, (args.snapshot as PushSnapshot).players[0]]);
        return null;
      });
      end = await mountHost();
      let now = 0;
      for (const step of c.steps) {
        await vi.advanceTimersByTimeAsync(step.at - now);
        now = step.at;
        step.change();
      }
      await vi.advanceTimersByTimeAsync(2000);
      expect(sent.map(([at]) => at)).toEqual(c.sent.map(([at]) => at));
      c.sent.forEach(([, player], i) => expect(sent[i][1], `push ${i + 1}`).toMatchObject(player));
    });
  }

  it('follows the clock while a started take plays, and only then', async () => {
    store.onStatus(report({ positionMs: 10000 }));
    started(1);
    end = await mountHost();
    await vi.advanceTimersByTimeAsync(1000);
    const elapsed = card1().map((player) => player.take?.elapsedMs);
    expect(elapsed).toEqual([10000, 10250, 10500, 10750, 11000]);
    store.onStatus(report({ state: 'PAUSED_PLAYBACK', positionMs: 11000 }));
    await vi.advanceTimersByTimeAsync(1000);
    expect(card1()).toHaveLength(6);
  });
});
