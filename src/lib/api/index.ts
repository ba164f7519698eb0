// One function per native command: each sends the command's argument object and
// returns the bridge's promise of the result.
import { shell, type Unlisten } from '../shell/index.ts';
import type {
  BrowseKind,
  BrowseResult,
  DiscoverResult,
  FaderSetEvent,
  FeedbackPayload,
  Item,
  PlayMode,
  PlayerCfg,
  PushSnapshot,
  StatusEvent,
  TransportAction,
  UdpCommandEvent,
  UdpSettings,
  UpdateStatus,
  WsApiSettings,
  WsApiStatus,
} from './types.ts';

export type * from './types.ts';

const call = <T>(command: string, args: Record<string, unknown> = {}) =>
  shell.invoke<T>(command, args);

export const appVersion = () => call<string>('app_version');
export const machineSerial = () => call<string>('machine_serial');
export const showMainWindow = () => call<null>('show_main_window');
export const probeUrl = (url: string) => call<boolean>('probe_url', { url });
export const openUrl = (url: string) => call<null>('open_url', { url });
export const checkUpdate = () => call<UpdateStatus>('check_update');
export const runUpdate = (url: string, sha256: string) => call<null>('run_update', { url, sha256 });
export const loadSettings = () => call<unknown>('load_settings');
export const saveSettings = (settings: Record<string, unknown>) =>
  call<null>('save_settings', { settings });
export const sendFeedback = (payload: FeedbackPayload) => call<null>('send_feedback', { payload });

export const sonosDiscover = (deep = false) => call<DiscoverResult>('sonos_discover', { deep });
export const sonosAddZone = (ip: string) => call<DiscoverResult>('sonos_add_zone', { ip });
export const sonosSetPlayers = (players: PlayerCfg[]) =>
  call<null>('sonos_set_players', {
    players: players.map(({ id, name, ip }) => ({ id, name, ip })),
  });
export const sonosTransport = (id: string, action: TransportAction) =>
  call<boolean>('sonos_transport', { id, action });
export const sonosSetVolume = (id: string, volume: number) =>
  call<boolean>('sonos_set_volume', { id, volume });
export const sonosSetMute = (id: string, mute: boolean) =>
  call<boolean>('sonos_set_mute', { id, mute });
export const sonosSeek = (id: string, positionMs: number) =>
  call<boolean>('sonos_seek', { id, positionMs });
export const sonosLeaveGroup = (id: string) => call<boolean>('sonos_leave_group', { id });
export const sonosGroupJoin = (uuid: string, targetUuid: string) =>
  call<boolean>('sonos_group_join', { uuid, targetUuid });
export const sonosBrowse = (id: string, kind: BrowseKind, arg = '', refresh = false) =>
  call<BrowseResult>('sonos_browse', { id, kind, arg, refresh });
export const sonosPlayItem = (
  id: string,
  item: Pick<Item, 'uri' | 'metadata'>,
  track = 0,
  mode: PlayMode = { automation: false, randomize: false },
) => call<boolean>('sonos_play_item', { id, uri: item.uri, metadata: item.metadata, track, mode });
export const sonosArtwork = (id: string, artKey: string) =>
  call<string>('sonos_artwork', { id, artKey });

export const wsApiStatus = () => call<WsApiStatus>('ws_api_status');
export const getUdpSettings = () => call<UdpSettings>('get_udp_settings');
export const setUdpSettings = (settings: UdpSettings) =>
  call<null>('set_udp_settings', { settings });
export const getWsApiSettings = () => call<WsApiSettings>('get_ws_api_settings');
export const setWsApiSettings = (settings: WsApiSettings) =>
  call<null>('set_ws_api_settings', { settings });
export const wsApiPush = (snapshot: PushSnapshot) => call<null>('ws_api_push', { snapshot });

export const onSonosStatus = (handler: (event: StatusEvent) => void): Promise<Unlisten> =>
  shell.listen('sonos://status', handler);
export const onUdpCommand = (handler: (event: UdpCommandEvent) => void): Promise<Unlisten> =>
  shell.listen('udp-command', handler);
export const onFaderSet = (handler: (event: FaderSetEvent) => void): Promise<Unlisten> =>
  shell.listen('ws-api:set', handler);
