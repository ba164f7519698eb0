import { beforeEach, describe, expect, it } from 'vitest';

import browseKindTable from '../../crates/tavori-players/src/commands.cpp?raw';
import transportTable from '../../crates/tavori-sonos/src/device.cpp?raw';
import commandTable from '../../desktop/src/dispatch.cpp?raw';
import * as api from '../../src/lib/api/index.ts';
import { browseKinds, transportActions } from '../../src/lib/api/types.ts';
import { FakeShell } from './fake_shell.ts';

// The names in the native dispatcher's one command table, read from its source:
// `kCommands` lists {"name", how it runs} rows.
function nativeCommands(): string[] {
  const body = commandTable.match(/kCommands = std::to_array<Command>\(\{([^;]*)\}\);/)?.[1];
  expect(body, 'kCommands').toBeDefined();
  return [...body!.matchAll(/\{"([a-z_]+)",/g)].map((m) => m[1]).sort();
}

const item = {
  id: 'FV:2/7',
  title: 'Morning',
  artist: 'A',
  album: 'B',
  upnpClass: 'object.item.audioItem',
  albumArtUri: '',
  uri: 'x-sonos-http:morning.mp3',
  metadata: '<DIDL-Lite/>',
  durationMs: 0,
  isContainer: false,
};
const udp = { port: 9257, enabled: true };
const wsApi = { port: 9258, enabled: false, faderMaxPlus10Db: false, token: '' };
const feedback = {
  displayName: 'N',
  fromEmail: 'n@x',
  subject: 'General',
  htmlBody: '<p>hi</p>',
  attachments: [],
};
const snapshot = { players: [] };
const noMode = { automation: false, randomize: false };

// Each wrapper, called as the page calls it, and the command and argument object
// the shell must receive.
const cases: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
  ['app version', () => api.appVersion(), 'app_version', {}],
  ['machine serial', () => api.machineSerial(), 'machine_serial', {}],
  ['show window', () => api.showMainWindow(), 'show_main_window', {}],
  ['probe', () => api.probeUrl('https://a.example/'), 'probe_url', { url: 'https://a.example/' }],
  ['open', () => api.openUrl('https://a.example/'), 'open_url', { url: 'https://a.example/' }],
  ['check update', () => api.checkUpdate(), 'check_update', {}],
  [
    'run update',
    () => api.runUpdate('https://u/x.dmg', 'ab12'),
    'run_update',
    { url: 'https://u/x.dmg', sha256: 'ab12' },
  ],
  ['load settings', () => api.loadSettings(), 'load_settings', {}],
  [
    'save settings',
    () => api.saveSettings({ theme: 'deia' }),
    'save_settings',
    { settings: { theme: 'deia' } },
  ],
  ['feedback', () => api.sendFeedback(feedback), 'send_feedback', { payload: feedback }],
  ['quick discovery', () => api.sonosDiscover(), 'sonos_discover', { deep: false }],
  ['deep discovery', () => api.sonosDiscover(true), 'sonos_discover', { deep: true }],
  ['add zone', () => api.sonosAddZone('10.0.0.5'), 'sonos_add_zone', { ip: '10.0.0.5' }],
  [
    'set players keeps id, name and ip only',
    () =>
      api.sonosSetPlayers([
        { id: 'c1', name: 'Hall', ip: '10.0.0.5', zone: 'Hall' } as api.PlayerCfg,
      ]),
    'sonos_set_players',
    { players: [{ id: 'c1', name: 'Hall', ip: '10.0.0.5' }] },
  ],
  [
    'transport',
    () => api.sonosTransport('c1', 'pause'),
    'sonos_transport',
    { id: 'c1', action: 'pause' },
  ],
  [
    'transport word outside the union goes out as given',
    // @ts-expect-error: not a TransportAction
    () => api.sonosTransport('c1', 'Pause'),
    'sonos_transport',
    { id: 'c1', action: 'Pause' },
  ],
  ['volume', () => api.sonosSetVolume('c1', 40), 'sonos_set_volume', { id: 'c1', volume: 40 }],
  ['mute', () => api.sonosSetMute('c1', true), 'sonos_set_mute', { id: 'c1', mute: true }],
  ['seek', () => api.sonosSeek('c1', 61000), 'sonos_seek', { id: 'c1', positionMs: 61000 }],
  ['leave group', () => api.sonosLeaveGroup('c1'), 'sonos_leave_group', { id: 'c1' }],
  [
    'join group',
    () => api.sonosGroupJoin('RINCON_A', 'RINCON_B'),
    'sonos_group_join',
    { uuid: 'RINCON_A', targetUuid: 'RINCON_B' },
  ],
  [
    'browse defaults',
    () => api.sonosBrowse('c1', 'favorites'),
    'sonos_browse',
    { id: 'c1', kind: 'favorites', arg: '', refresh: false },
  ],
  [
    'browse kind outside the union goes out as given',
    // @ts-expect-error: not a BrowseKind
    () => api.sonosBrowse('c1', 'queue'),
    'sonos_browse',
    { id: 'c1', kind: 'queue', arg: '', refresh: false },
  ],
  [
    'browse given',
    () => api.sonosBrowse('c1', 'search', 'jazz', true),
    'sonos_browse',
    { id: 'c1', kind: 'search', arg: 'jazz', refresh: true },
  ],
  [
    'play defaults',
    () => api.sonosPlayItem('c1', item),
    'sonos_play_item',
    { id: 'c1', uri: item.uri, metadata: item.metadata, track: 0, mode: noMode },
  ],
  [
    'play given',
    () => api.sonosPlayItem('c1', item, 3, { automation: true, randomize: true }),
    'sonos_play_item',
    {
      id: 'c1',
      uri: item.uri,
      metadata: item.metadata,
      track: 3,
      mode: { automation: true, randomize: true },
    },
  ],
  [
    'artwork',
    () => api.sonosArtwork('c1', '/getaa?u=x'),
    'sonos_artwork',
    { id: 'c1', artKey: '/getaa?u=x' },
  ],
  ['api status', () => api.wsApiStatus(), 'ws_api_status', {}],
  ['get udp', () => api.getUdpSettings(), 'get_udp_settings', {}],
  ['set udp', () => api.setUdpSettings(udp), 'set_udp_settings', { settings: udp }],
  ['get api', () => api.getWsApiSettings(), 'get_ws_api_settings', {}],
  ['set api', () => api.setWsApiSettings(wsApi), 'set_ws_api_settings', { settings: wsApi }],
  ['push', () => api.wsApiPush(snapshot), 'ws_api_push', { snapshot }],
];

describe('command wrappers', () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = new FakeShell().install();
  });

  it.each(cases)('%s', async (_name, call, command, args) => {
    shell.answer(command, () => 'answer');
    await expect(call()).resolves.toBe('answer');
    expect(shell.calls).toEqual([{ command, args }]);
  });

  it('calls exactly the commands of the native dispatcher', () => {
    expect([...new Set(cases.map((c) => c[2]))].sort()).toEqual(nativeCommands());
  });

  it('takes the transport words and browse kinds that the native side reads', () => {
    // Rows {TransportAction::Play, "play", ...} and {"favorites", BrowseKind::Favorites}.
    const words = (source: string, row: RegExp) => [...source.matchAll(row)].map((m) => m[1]);
    expect(words(transportTable, /\{TransportAction::\w+, "([a-z]+)"/g)).toEqual([
      ...transportActions,
    ]);
    expect(words(browseKindTable, /\{"([a-z]+)", BrowseKind::\w+\}/g)).toEqual([...browseKinds]);
  });

  it('rejects with the error text of the shell', async () => {
    shell.answer('probe_url', () => {
      throw 'invalid args `url` for command `probe_url`: missing field `url`';
    });
    await expect(api.probeUrl('x')).rejects.toBe(
      'invalid args `url` for command `probe_url`: missing field `url`',
    );
  });

  it.each([
    ['sonos://status', api.onSonosStatus],
    ['udp-command', api.onUdpCommand],
    ['ws-api:set', api.onFaderSet],
  ] as const)('subscribes to %s and ends the subscription', async (event, subscribe) => {
    const seen: unknown[] = [];
    const unlisten = await subscribe((payload: unknown) => seen.push(payload));
    shell.emit(event, { n: 1 });
    shell.emit('other', { n: 9 });
    unlisten();
    shell.emit(event, { n: 2 });
    expect(seen).toEqual([{ n: 1 }]);
  });
});
