import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { StatusEvent } from '../../src/lib/api/index.ts';
import { deferred, FakeShell, type Deferred } from './fake_shell.ts';
import {
  argsOf,
  freshStore,
  report,
  seedCards,
  type Store,
} from './players_fixture.ts';

// Each test loads the store's modules afresh, which on a busy machine can take
// seconds.
vi.setConfig({ testTimeout: 30_000 });

let shell: FakeShell;
let store: Store;

beforeEach(async () => {
  vi.useFakeTimers();
  shell = new FakeShell().install();
  shell.answer('sonos_set_volume', () => true).answer('sonos_discover', () => ({ zones: [] }));
  store = await freshStore();
  seedCards(store, [{ id: 'c1', ip: '10.0.0.1', zone: 'Kitchen' }]);
  store.startClock();
});
afterEach(() => {
  vi.useRealTimers();
});

interface Seen {
  stored?: Partial<StatusEvent> | null;
  justConnected?: boolean;
  hasReading?: boolean;
  lastLevel?: { volume: number; on: boolean } | null;
}

interface Step {
  // Milliseconds to let pass before the step.
  wait?: number;
  report?: Partial<StatusEvent>;
  setVolume?: number;
  // What building a control-API snapshot does to the mark.
  takeJustConnected?: boolean;
  expect?: Seen;
}

const cases: { name: string; steps: Step[] }[] = [
  {
    name: 'a card that shows a status keeps it through one offline report',
    steps: [{ report: {} }, { report: { online: false }, expect: { stored: { online: true } } }],
  },
  {
    name: 'a second consecutive offline report turns the card offline',
    steps: [
      { report: {} },
      { report: { online: false } },
      { report: { online: false }, expect: { stored: { online: false }, hasReading: false } },
    ],
  },
  {
    name: 'an online report between two offline reports starts the count again',
    steps: [
      { report: {} },
      { report: { online: false } },
      { report: { title: 'Song B' } },
      { report: { online: false }, expect: { stored: { online: true, title: 'Song B' } } },
    ],
  },
  {
    name: 'a card without status turns offline at its first offline report',
    steps: [{ report: { online: false }, expect: { stored: { online: false } } }],
  },
  {
    name: 'a playing position 1,499 ms behind the shown one is smoothed away',
    steps: [
      { report: { positionMs: 10000 } },
      { wait: 2000, report: { positionMs: 10501 }, expect: { stored: { positionMs: 12000 } } },
    ],
  },
  {
    name: 'a playing position 1,500 ms behind is taken as reported',
    steps: [
      { report: { positionMs: 10000 } },
      { wait: 2000, report: { positionMs: 10500 }, expect: { stored: { positionMs: 10500 } } },
    ],
  },
  {
    name: 'another title is taken as reported',
    steps: [
      { report: { positionMs: 10000 } },
      {
        wait: 2000,
        report: { title: 'Song B', positionMs: 10501 },
        expect: { stored: { positionMs: 10501 } },
      },
    ],
  },
  {
    name: 'a paused zone is taken as reported',
    steps: [
      { report: { positionMs: 10000 } },
      {
        wait: 2000,
        report: { state: 'PAUSED_PLAYBACK', positionMs: 10501 },
        expect: { stored: { positionMs: 10501 } },
      },
    ],
  },
  {
    name: 'a level set by the user wins over a differing report for 1,599 ms',
    steps: [
      { report: { volume: 25 } },
      { setVolume: 30, expect: { stored: { volume: 30 } } },
      { wait: 1599, report: { volume: 25 }, expect: { stored: { volume: 30 } } },
    ],
  },
  {
    name: 'after 1,600 ms the reported level stands',
    steps: [
      { report: { volume: 25 } },
      { setVolume: 30 },
      { wait: 1600, report: { volume: 25 }, expect: { stored: { volume: 25 } } },
    ],
  },
  {
    name: 'a report of the held level ends the hold at once',
    steps: [
      { report: { volume: 25 } },
      { setVolume: 30 },
      { wait: 100, report: { volume: 30 } },
      { wait: 100, report: { volume: 25 }, expect: { stored: { volume: 25 } } },
    ],
  },
  {
    name: 'an unknown volume without a hold records no level and no reading',
    steps: [
      {
        report: { volume: -1 },
        expect: {
          stored: { volume: -1 },
          lastLevel: null,
          hasReading: false,
          justConnected: false,
        },
      },
    ],
  },
  {
    name: 'an unknown volume under a hold counts as a reading of the held level',
    steps: [
      { setVolume: 30 },
      {
        wait: 500,
        report: { volume: -1, state: 'STOPPED' },
        expect: {
          stored: { volume: 30 },
          lastLevel: { volume: 30, on: false },
          hasReading: true,
          justConnected: true,
        },
      },
    ],
  },
  {
    name: 'justConnected marks the first reading of each connection once',
    steps: [
      {
        report: { volume: 20 },
        expect: { justConnected: true, lastLevel: { volume: 20, on: true } },
      },
      { takeJustConnected: true, report: { volume: 21 }, expect: { justConnected: false } },
      { report: { online: false } },
      { report: { online: false }, expect: { justConnected: false, hasReading: false } },
      { report: { volume: 22 }, expect: { justConnected: true, hasReading: true } },
    ],
  },
  {
    name: 'a late report from the card’s old address is dropped',
    steps: [
      { report: { title: 'Here' } },
      { report: { ip: '10.0.0.9', title: 'Old zone' }, expect: { stored: { title: 'Here' } } },
      { report: { ip: '10.0.0.9', online: false } },
      { report: { online: false }, expect: { stored: { online: true } } },
    ],
  },
  {
    name: 'a report for an id that is no card is dropped',
    steps: [{ report: { id: 'gone' }, expect: { stored: null } }],
  },
];

describe('status reports', () => {
  it.each(cases)('$name', ({ steps }) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    for (const [n, step] of steps.entries()) {
      if (step.wait) vi.advanceTimersByTime(step.wait);
      if (step.takeJustConnected) store.takeJustConnected('c1');
      if (step.setVolume !== undefined) store.setVolume('c1', step.setVolume);
      if (step.report) store.onStatus(report(step.report));
      const seen = step.expect;
      if (!seen) continue;
      const where = `after step ${n + 1}`;
      const stored = store.cardStatus('c1');
      if (seen.stored === null) expect(stored, where).toBeUndefined();
      else if (seen.stored) expect(stored, where).toMatchObject(seen.stored);
      if (seen.justConnected !== undefined)
        expect(store.cardRecord('c1')?.justConnected ?? false, where).toBe(seen.justConnected);
      if (seen.hasReading !== undefined)
        expect(store.hasReading('c1'), where).toBe(seen.hasReading);
      if (seen.lastLevel !== undefined)
        expect(store.lastLevel('c1'), where).toEqual(seen.lastLevel ?? undefined);
    }
  });

  it('asks for a topology refresh when the coordinator changes, dropped report or not', () => {
    const discovers = () => argsOf(shell, 'sonos_discover').length;
    store.onStatus(report({ coordinatorUuid: '' }));
    store.onStatus(report({ coordinatorUuid: '' }));
    expect(discovers()).toBe(0);
    // A single offline report is dropped by the offline filter, yet the group changed.
    store.onStatus(report({ online: false, coordinatorUuid: 'RINCON_9' }));
    expect(store.cardStatus('c1')?.coordinatorUuid).toBe('');
    expect(argsOf(shell, 'sonos_discover')).toEqual([{ deep: false }]);
  });

  it('leaves the reported object as it came', () => {
    const event = report({ volume: -1 });
    store.setVolume('c1', 30);
    store.onStatus(event);
    expect(event.volume).toBe(-1);
    expect(store.cardStatus('c1')?.volume).toBe(30);
  });

  it('moves a playing position with the clock, up to the track’s end', () => {
    store.onStatus(report({ positionMs: 1000, durationMs: 2000 }));
    expect(store.interpolatedPosition('c1')).toBe(1000);
    vi.advanceTimersByTime(249);
    expect(store.interpolatedPosition('c1')).toBe(1000);
    vi.advanceTimersByTime(1);
    expect(store.interpolatedPosition('c1')).toBe(1250);
    vi.advanceTimersByTime(5000);
    expect(store.interpolatedPosition('c1')).toBe(2000);
    store.onStatus(report({ state: 'PAUSED_PLAYBACK', positionMs: 1500 }));
    vi.advanceTimersByTime(1000);
    expect(store.interpolatedPosition('c1')).toBe(1500);
    expect(store.interpolatedPosition('nobody')).toBe(0);
  });
});

describe('volume writes', () => {
  function sends() {
    const seen: { volume: unknown; at: number }[] = [];
    shell.answer('sonos_set_volume', (args) => {
      seen.push({ volume: args.volume, at: performance.now() });
      return true;
    });
    return seen;
  }

  it('sends the first write at once and the newest of a burst 120 ms after it', async () => {
    const seen = sends();
    const start = performance.now();
    store.setVolume('c1', 10);
    await vi.advanceTimersByTimeAsync(50);
    store.setVolume('c1', 20);
    await vi.advanceTimersByTimeAsync(50);
    store.setVolume('c1', 30);
    await vi.advanceTimersByTimeAsync(19);
    expect(seen.map((s) => [s.volume, s.at - start])).toEqual([[10, 0]]);
    await vi.advanceTimersByTimeAsync(1);
    expect(seen.map((s) => [s.volume, s.at - start])).toEqual([
      [10, 0],
      [30, 120],
    ]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(seen).toHaveLength(2);
    // A write well after the burst goes out at once again.
    store.setVolume('c1', 40);
    expect(seen.at(-1)).toEqual({ volume: 40, at: performance.now() });
  });

  it('is not held up by the wall clock stepping back', async () => {
    const seen = sends();
    store.setVolume('c1', 10);
    vi.setSystemTime(Date.now() - 3_600_000);
    await vi.advanceTimersByTimeAsync(120);
    store.setVolume('c1', 20);
    expect(seen.map((s) => s.volume)).toEqual([10, 20]);
  });

  // A stand-in native side that runs held writes in the order it answers them,
  // newest or oldest first: the level answered last is the one in force.
  it.each([
    ['oldest', () => 0],
    ['newest', (held: unknown[]) => held.length - 1],
  ])('ends a drag on its last level when the %s write is answered first', async (_name, pick) => {
    const held: { volume: unknown; answer: Deferred }[] = [];
    let inForce: unknown;
    let mostHeld = 0;
    shell.answer('sonos_set_volume', (args) => {
      const answer = deferred();
      held.push({ volume: args.volume, answer });
      mostHeld = Math.max(mostHeld, held.length);
      return answer.promise;
    });
    for (const level of [10, 20, 30, 40]) {
      store.setVolume('c1', level);
      await vi.advanceTimersByTimeAsync(130);
    }
    while (held.length > 0) {
      const [write] = held.splice(pick(held), 1);
      inForce = write.volume;
      write.answer.resolve(true);
      await vi.advanceTimersByTimeAsync(130);
    }
    expect(inForce).toBe(40);
    expect(mostHeld).toBe(1);
    expect(argsOf(shell, 'sonos_set_volume').map((args) => args.volume)).toEqual([10, 40]);
  });

  it('does not send a level that waited for an answer once the card’s state is reset', async () => {
    const first = deferred();
    shell.answer('sonos_set_volume', () => first.promise);
    store.setVolume('c1', 10);
    await vi.advanceTimersByTimeAsync(130);
    store.setVolume('c1', 20);
    await vi.advanceTimersByTimeAsync(130);
    store.resetCardState('c1', false);
    first.resolve(true);
    await vi.advanceTimersByTimeAsync(500);
    expect(argsOf(shell, 'sonos_set_volume').map((args) => args.volume)).toEqual([10]);
  });

  // Run synchronously, the first write's answer never comes, so a write left in the
  // throttle would wait behind it; run asynchronously, it is answered and only the
  // cancel keeps the waiting level from going out.
  it.each([
    ['synchronously', async (ms: number) => void vi.advanceTimersByTime(ms)],
    ['asynchronously', async (ms: number) => void (await vi.advanceTimersByTimeAsync(ms))],
  ])(
    'drops a write still waiting when the card’s state is reset, timers run %s',
    async (_name, advance) => {
      const seen = sends();
      store.setVolume('c1', 10);
      await advance(50);
      store.setVolume('c1', 20);
      store.resetCardState('c1', false);
      await advance(500);
      expect(seen.map((s) => s.volume)).toEqual([10]);
      store.setVolume('c1', 30);
      expect(seen.map((s) => s.volume)).toEqual([10, 30]);
    },
  );

  it('keeps the on-state of the last level and logs a refused write', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    shell.answers.delete('sonos_set_volume');
    store.onStatus(report({ state: 'PLAYING', volume: 20 }));
    store.setVolume('c1', 35);
    expect(store.lastLevel('c1')).toEqual({ volume: 35, on: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(warn).toHaveBeenCalledWith('set volume failed', 'Command sonos_set_volume not found');
    expect(store.cardStatus('c1')?.volume).toBe(35);
    expect(store.cardRecord('c1')?.volumeHold?.value).toBe(35);
  });
});

describe('artwork', () => {
  let pending: Map<string, Deferred<string>>;
  beforeEach(() => {
    pending = new Map();
    shell.answer('sonos_artwork', (args) => {
      const answer = deferred<string>();
      pending.set(args.artKey as string, answer);
      return answer.promise;
    });
  });
  const asked = () => argsOf(shell, 'sonos_artwork').map((args) => args.artKey);

  it('runs four fetches at once and starts the waiting ones first come, first served', async () => {
    for (const key of ['k1', 'k2', 'k3', 'k4', 'k5', 'k6']) void store.fetchArtwork('c1', key);
    await vi.advanceTimersByTimeAsync(0);
    expect(asked()).toEqual(['k1', 'k2', 'k3', 'k4']);
    pending.get('k2')!.resolve('data:image/png;base64,AA==');
    await vi.advanceTimersByTimeAsync(0);
    expect(asked()).toEqual(['k1', 'k2', 'k3', 'k4', 'k5']);
    expect(store.artworkCache.get('k2')).toBe('data:image/png;base64,AA==');
    pending.get('k1')!.reject('no such player');
    await vi.advanceTimersByTimeAsync(0);
    expect(asked()).toEqual(['k1', 'k2', 'k3', 'k4', 'k5', 'k6']);
    expect(store.artworkCache.get('k1')).toBe('');
    for (const key of ['k3', 'k4', 'k5', 'k6']) pending.get(key)!.resolve(`src-${key}`);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.artworkInFlight.size).toBe(0);
    // Cached keys, the failed one included, are not asked for again.
    for (const key of ['k1', 'k2', 'k6']) void store.fetchArtwork('c1', key);
    await vi.advanceTimersByTimeAsync(0);
    expect(asked()).toHaveLength(6);
  });

  it('asks again for a key that gave no picture after 30 s, doubling up to 10 min', async () => {
    shell.answer('sonos_artwork', () => '');
    const sights = () => argsOf(shell, 'sonos_artwork').length;
    const see = async () => {
      store.itemArtwork('c1', { albumArtUri: 'k' });
      await vi.advanceTimersByTimeAsync(0);
    };
    await see();
    expect(sights()).toBe(1);
    expect(store.artworkCache.get('k')).toBe('');
    // Each wait is one ms short of the back-off, then the back-off itself.
    for (const backoff of [30, 60, 120, 240, 480, 600, 600].map((s) => s * 1000)) {
      const before = sights();
      await vi.advanceTimersByTimeAsync(backoff - 1);
      await see();
      expect(sights(), `${backoff} ms`).toBe(before);
      await vi.advanceTimersByTimeAsync(1);
      await see();
      expect(sights(), `${backoff} ms`).toBe(before + 1);
    }
    // A refusal counts as no picture; a picture ends the back-off for good.
    shell.answer('sonos_artwork', () => Promise.reject('gone'));
    await vi.advanceTimersByTimeAsync(600_000);
    await see();
    shell.answer('sonos_artwork', () => 'data:image/png;base64,AA==');
    await vi.advanceTimersByTimeAsync(599_999);
    await see();
    expect(store.artworkCache.get('k')).toBe('');
    await vi.advanceTimersByTimeAsync(1);
    await see();
    expect(store.artworkCache.get('k')).toBe('data:image/png;base64,AA==');
    const asked = sights();
    await vi.advanceTimersByTimeAsync(3_600_000);
    await see();
    expect(sights()).toBe(asked);
  });

  it('keeps at most 200 keys, evicting the least recently read that no status names', async () => {
    shell.answer('sonos_artwork', (args) => `data:${args.artKey}`);
    const key = (n: number) => `k${n}`;
    store.onStatus(report({ artKey: key(0) }));
    for (let n = 1; n < 200; n += 1) store.itemArtwork('c1', { albumArtUri: key(n) });
    await vi.advanceTimersByTimeAsync(0);
    expect(store.artworkCache.size).toBe(200);
    // Read now, so the least recently read are k2 and k3.
    store.itemArtwork('c1', { albumArtUri: key(1) });
    const release = store.holdArtwork(key(2));
    store.itemArtwork('c1', { albumArtUri: key(200) });
    store.itemArtwork('c1', { albumArtUri: key(201) });
    await vi.advanceTimersByTimeAsync(0);
    expect(store.artworkCache.size).toBe(200);
    const gone = [0, 1, 2, 3, 4, 200, 201].filter((n) => !store.artworkCache.has(key(n)));
    expect(gone).toEqual([3, 4]);
    release();
    store.itemArtwork('c1', { albumArtUri: key(202) });
    await vi.advanceTimersByTimeAsync(0);
    expect(store.artworkCache.has(key(2))).toBe(false);
    expect(store.cardArtwork('c1')).toBe('data:k0');
  });

  it('keeps at most 64 MiB of pictures', async () => {
    const MiB = 1024 * 1024;
    const sizes: Record<string, number> = { a: 16, b: 16, c: 16, d: 15, e: 2 };
    shell.answer('sonos_artwork', (args) => 'x'.repeat(sizes[args.artKey as string] * MiB));
    for (const key of Object.keys(sizes)) {
      store.itemArtwork('c1', { albumArtUri: key });
      await vi.advanceTimersByTimeAsync(0);
    }
    expect([...store.artworkCache.keys()]).toEqual(['b', 'c', 'd', 'e']);
    const total = [...store.artworkCache.values()].reduce((sum, source) => sum + source.length, 0);
    expect(total).toBe(49 * MiB);
  });

  it('fetches a key once while it is in flight, for statuses and items alike', async () => {
    store.onStatus(report({ artKey: '/getaa?u=x' }));
    store.onStatus(report({ artKey: '/getaa?u=x' }));
    expect(store.itemArtwork('c1', { albumArtUri: '/getaa?u=x' })).toBe('');
    expect(store.itemArtwork('c1', { albumArtUri: '' })).toBe('');
    await vi.advanceTimersByTimeAsync(0);
    expect(argsOf(shell, 'sonos_artwork')).toEqual([{ id: 'c1', artKey: '/getaa?u=x' }]);
    expect(store.cardArtwork('c1')).toBe('');
    pending.get('/getaa?u=x')!.resolve('data:image/jpeg;base64,BB==');
    await vi.advanceTimersByTimeAsync(0);
    expect(store.cardArtwork('c1')).toBe('data:image/jpeg;base64,BB==');
    expect(store.itemArtwork('c1', { albumArtUri: '/getaa?u=x' })).toBe(
      'data:image/jpeg;base64,BB==',
    );
  });
});
