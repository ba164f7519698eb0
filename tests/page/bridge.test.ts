import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import {
  desktopBridge,
  selectBridge,
  serviceBridge,
  type ServiceEnvironment,
} from '../../src/lib/shell/index.ts';
import { FakeShell } from './fake_shell.ts';

describe('bridge selection', () => {
  afterEach(() => {
    delete window.__TAVORI_SHELL__;
  });

  it.each([
    ['service', false],
    ['desktop', true],
    ['Service', true],
    [undefined, true],
    [1, true],
  ])('__TAVORI_SHELL__ %s gives the desktop bridge: %s', (global, isDesktop) => {
    window.__TAVORI_SHELL__ = global;
    expect(selectBridge(window).isDesktop).toBe(isDesktop);
  });
});

describe('desktop bridge', () => {
  afterEach(() => {
    delete window.__TAVORI_IPC__;
  });

  it('hands commands and subscriptions to the shell channel', async () => {
    const shell = new FakeShell().install().answer('app_version', () => '35.0924');
    const bridge = desktopBridge();
    await expect(bridge.invoke('app_version')).resolves.toBe('35.0924');
    await expect(bridge.invoke('nope', { a: 1 })).rejects.toBe('Command nope not found');
    expect(shell.calls).toEqual([
      { command: 'app_version', args: {} },
      { command: 'nope', args: { a: 1 } },
    ]);
    const seen: unknown[] = [];
    const unlisten = await bridge.listen('udp-command', (p) => seen.push(p));
    shell.emit('udp-command', { action: 'play', player: 1 });
    unlisten();
    shell.emit('udp-command', { action: 'stop', player: 1 });
    expect(seen).toEqual([{ action: 'play', player: 1 }]);
  });

  it('fails every call when the page runs without the shell', async () => {
    const bridge = desktopBridge();
    await expect(bridge.invoke('load_settings')).rejects.toBe('the desktop shell is not available');
    await expect(bridge.listen('sonos://status', () => {})).rejects.toBe(
      'the desktop shell is not available',
    );
  });
});

// A WebSocket that the test opens, closes and feeds by hand.
class FakeSocket {
  static readonly CONNECTING = 0;
  static readonly OPEN = 1;
  static readonly CLOSED = 3;
  static made: FakeSocket[] = [];
  readyState = FakeSocket.CONNECTING;
  onopen: (() => void) | null = null;
  onclose: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  constructor(readonly url: string) {
    FakeSocket.made.push(this);
  }
  open() {
    this.readyState = FakeSocket.OPEN;
    this.onopen?.();
  }
  close() {
    if (this.readyState === FakeSocket.CLOSED) return;
    this.readyState = FakeSocket.CLOSED;
    this.onclose?.();
  }
  receive(data: string) {
    this.onmessage?.({ data });
  }
}

interface Service {
  env: ServiceEnvironment;
  fetch: ReturnType<typeof vi.fn>;
  open: ReturnType<typeof vi.fn>;
  timers: { ms: number; run: () => void }[];
}

function service(protocol = 'http:'): Service {
  const timers: Service['timers'] = [];
  const fetch = vi.fn();
  const open = vi.fn();
  const env: ServiceEnvironment = {
    location: { protocol, host: 'box:8080', origin: `${protocol}//box:8080` },
    fetch: fetch as unknown as typeof globalThis.fetch,
    WebSocket: FakeSocket as unknown as ServiceEnvironment['WebSocket'],
    open,
    setTimeout: (run, ms) => timers.push({ ms, run }),
  };
  return { env, fetch, open, timers };
}

function reply(status: number, body: unknown) {
  return Promise.resolve({ status, json: () => Promise.resolve(body) });
}

describe('service bridge commands', () => {
  it.each([['ftp://files.example/x'], ['javascript:alert(1)'], ['HTTP://upper.example/'], ['']])(
    'refuses to open %s without a request',
    async (url) => {
      const s = service();
      await expect(serviceBridge(s.env).invoke('open_url', { url })).rejects.toBe(
        'only http(s) URLs are allowed',
      );
      expect(s.fetch).not.toHaveBeenCalled();
      expect(s.open).not.toHaveBeenCalled();
    },
  );

  it('opens web addresses in a new tab without the opener, in the page', async () => {
    const s = service();
    const bridge = serviceBridge(s.env);
    await expect(bridge.invoke('open_url', { url: 'https://a.example/' })).resolves.toBeNull();
    await expect(bridge.invoke('show_main_window')).resolves.toBeNull();
    expect(s.open).toHaveBeenCalledWith('https://a.example/', '_blank', 'noopener,noreferrer');
    expect(s.fetch).not.toHaveBeenCalled();
  });

  it('posts other commands to the service', async () => {
    const s = service();
    s.fetch.mockReturnValue(reply(200, { ok: true, value: { zones: [] } }));
    await expect(serviceBridge(s.env).invoke('sonos_discover', { deep: true })).resolves.toEqual({
      zones: [],
    });
    expect(s.fetch).toHaveBeenCalledWith('http://box:8080/api/invoke', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ cmd: 'sonos_discover', args: { deep: true } }),
    });
  });

  it.each([
    ['a status outside 2xx', () => reply(502, {}), 'load_settings: HTTP 502'],
    ['a status below 2xx', () => reply(199, { ok: true, value: 1 }), 'load_settings: HTTP 199'],
    [
      'a refusal with its text',
      () => reply(200, { ok: false, error: 'read x: denied' }),
      'read x: denied',
    ],
    ['a refusal without text', () => reply(200, { ok: false }), 'load_settings failed'],
    ['a body that is no object', () => reply(200, null), 'load_settings failed'],
    [
      'a network failure',
      () => Promise.reject(new TypeError('Failed to fetch')),
      'Failed to fetch',
    ],
  ])('fails on %s', async (_name, answer, text) => {
    const s = service();
    s.fetch.mockImplementation(answer);
    await expect(serviceBridge(s.env).invoke('load_settings')).rejects.toBe(text);
  });
});

describe('service bridge events', () => {
  beforeEach(() => {
    FakeSocket.made = [];
  });

  it.each([
    ['http:', 'ws://box:8080/api/events'],
    ['https:', 'wss://box:8080/api/events'],
  ])('connects over %s to %s once, on the first subscription', async (protocol, url) => {
    const s = service(protocol);
    const bridge = serviceBridge(s.env);
    expect(FakeSocket.made).toHaveLength(0);
    await bridge.listen('a', () => {});
    await bridge.listen('b', () => {});
    FakeSocket.made[0].open();
    await bridge.listen('c', () => {});
    expect(FakeSocket.made.map((socket) => socket.url)).toEqual([url]);
  });

  it('calls the handlers of the event with its payload and ignores malformed messages', async () => {
    const s = service();
    const bridge = serviceBridge(s.env);
    const seen: unknown[] = [];
    const unlisten = await bridge.listen('udp-command', (p) => seen.push(['first', p]));
    await bridge.listen('udp-command', (p) => seen.push(['second', p]));
    await bridge.listen('ws-api:set', (p) => seen.push(['other', p]));
    const socket = FakeSocket.made[0];
    socket.open();
    for (const data of ['not json', '{"payload":1}', '[1,2]', 'null', '{"event":5,"payload":1}'])
      socket.receive(data);
    socket.receive('{"event":"udp-command","payload":{"player":3}}');
    unlisten();
    socket.receive('{"event":"udp-command","payload":{"player":4}}');
    expect(seen).toEqual([
      ['first', { player: 3 }],
      ['second', { player: 3 }],
      ['second', { player: 4 }],
    ]);
    expect(FakeSocket.made).toHaveLength(1);
  });

  it('reconnects with a delay that doubles up to 5 s and starts over after an open', async () => {
    const s = service();
    await serviceBridge(s.env).listen('a', () => {});
    const waits: number[] = [];
    const closeAndReconnect = () => {
      FakeSocket.made.at(-1)!.close();
      const timer = s.timers.shift()!;
      waits.push(timer.ms);
      timer.run();
    };
    for (let i = 0; i < 6; i++) closeAndReconnect();
    FakeSocket.made.at(-1)!.open();
    closeAndReconnect();
    closeAndReconnect();
    expect(waits).toEqual([500, 1000, 2000, 4000, 5000, 5000, 500, 1000]);
    expect(FakeSocket.made).toHaveLength(9);
  });

  it('closes a socket that reports an error and reconnects once', async () => {
    const s = service();
    await serviceBridge(s.env).listen('a', () => {});
    FakeSocket.made[0].onerror?.();
    expect(FakeSocket.made[0].readyState).toBe(FakeSocket.CLOSED);
    expect(s.timers.map((t) => t.ms)).toEqual([500]);
  });

  it('opens a new socket for a subscription made while the old one is closed', async () => {
    const s = service();
    const bridge = serviceBridge(s.env);
    await bridge.listen('a', () => {});
    FakeSocket.made[0].close();
    await bridge.listen('b', () => {});
    expect(FakeSocket.made).toHaveLength(2);
    s.timers.shift()!.run(); // the pending reconnect finds a socket already connecting
    expect(FakeSocket.made).toHaveLength(2);
  });
});
