import { beforeEach, describe, expect, it, vi } from 'vitest';

import { FakeShell } from './fake_shell.ts';

// Fresh modules for each test: the servers' fields and the toasts live for the page's life.
async function page() {
  vi.resetModules();
  const panels = await import('../../src/lib/panels/index.ts');
  const toast = await import('../../src/lib/toast/index.ts');
  return { ...panels, toasts: toast.toasts };
}

// The server fields take changes only once their settings have been read.
async function pageWithServersRead() {
  const p = await page();
  await p.loadServerSettings();
  expect(p.servers.read).toBe('read');
  return p;
}

const PORT_INVALID = 'Port must be between 1 and 65535.';

let shell: FakeShell;
beforeEach(() => {
  shell = new FakeShell().install();
  shell.answer('get_udp_settings', () => ({ port: 9257, enabled: false }));
  shell.answer('get_ws_api_settings', () => ({
    port: 9258,
    enabled: false,
    faderMaxPlus10Db: false,
    token: '',
  }));
  shell.answer('set_udp_settings', () => null);
  shell.answer('set_ws_api_settings', () => null);
  shell.answer('ws_api_status', () => ({ running: true, error: '' }));
});

const sent = (command: string) =>
  shell.calls.filter((c) => c.command === command).map((c) => c.args.settings);

describe('a typed whole number', () => {
  it.each([
    { text: '1', value: 1 },
    { text: '65535', value: 65535 },
    { text: ' 9258 ', value: 9258 },
    { text: '0', value: undefined },
    { text: '65536', value: undefined },
    { text: '70000', value: undefined },
    { text: '-1', value: undefined },
    { text: '2.5', value: undefined },
    { text: '', value: undefined },
    { text: '   ', value: undefined },
    { text: 'port', value: undefined },
  ])('"$text" within 1..65535 is $value', async ({ text, value }) => {
    const p = await page();
    expect(p.wholeNumberIn(text, p.PORT_MIN, p.PORT_MAX)).toBe(value);
  });
});

describe('a committed port field', () => {
  it.each([
    { field: 'udp', text: '65535', command: 'set_udp_settings' },
    { field: 'udp', text: '1', command: 'set_udp_settings' },
    { field: 'api', text: '65535', command: 'set_ws_api_settings' },
    { field: 'api', text: '1', command: 'set_ws_api_settings' },
  ])('takes $text for the $field port and sends it', async ({ field, text, command }) => {
    const p = await pageWithServersRead();
    const apply = (port: number) =>
      field === 'udp' ? p.applyUdp({ port }) : p.applyApi({ port });
    expect(p.commitPort(text, apply)).toBe(true);
    await vi.waitFor(() => expect(sent(command)).toHaveLength(1));
    expect(sent(command)[0]).toMatchObject({ port: Number(text) });
    expect(field === 'udp' ? p.servers.udpPort : p.servers.apiPort).toBe(Number(text));
    expect(p.toasts).toEqual([]);
  });

  it.each(['70000', '65536', '0', '2.5', ''])(
    'refuses "%s" with a toast and sends nothing',
    async (text) => {
      const p = await page();
      const apply = vi.fn();
      expect(p.commitPort(text, apply)).toBe(false);
      expect(apply).not.toHaveBeenCalled();
      expect(p.toasts.map(({ msg, kind }) => [kind, msg])).toEqual([['error', PORT_INVALID]]);
      expect(p.servers.udpPort).toBe(9257);
    },
  );
});

describe('the servers as the panel shows them', () => {
  it('reads both settings once, then the API state', async () => {
    shell.answer('get_udp_settings', () => ({ port: 47001, enabled: false }));
    shell.answer('get_ws_api_settings', () => ({
      port: 47002,
      enabled: true,
      faderMaxPlus10Db: true,
      token: 't',
    }));
    shell.answer('ws_api_status', () => ({ running: false, error: 'Address already in use' }));
    const p = await page();
    await p.loadServerSettings();
    await p.loadServerSettings();
    expect(shell.commands().filter((c) => c === 'get_udp_settings')).toHaveLength(1);
    expect(p.servers).toMatchObject({
      udpPort: 47001,
      udpEnabled: false,
      apiPort: 47002,
      apiEnabled: true,
      faderMaxPlus10Db: true,
      token: 't',
      running: false,
      error: 'Address already in use',
    });
    expect(p.apiState()).toBe('error');
  });

  it('keeps the shown value and says why when the native side refuses it', async () => {
    shell.answer('set_udp_settings', () => {
      throw 'UDP port 65535: Address already in use';
    });
    const p = await pageWithServersRead();
    await p.applyUdp({ port: 65535 });
    expect(p.servers.udpPort).toBe(65535);
    expect(p.toasts.map(({ msg, kind }) => [kind, msg])).toEqual([
      ['error', 'UDP port 65535: Address already in use'],
    ]);
  });

  it('sends the token trimmed and follows the API state afterwards', async () => {
    const p = await pageWithServersRead();
    p.commitToken('  secret ');
    await vi.waitFor(() => expect(p.servers.running).toBe(true));
    expect(sent('set_ws_api_settings')).toEqual([
      { port: 9258, enabled: false, faderMaxPlus10Db: false, token: 'secret' },
    ]);
    expect(p.apiState()).toBe('disabled');
  });
});
