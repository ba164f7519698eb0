// The records that the native commands take and answer, and the event payloads.

export interface Zone {
  name: string;
  ip: string;
  uuid: string;
  coordinator: string;
}

export interface DiscoverResult {
  zones: Zone[];
}

// One browse or search result; "uri" and "metadata" go back unchanged to play it.
export interface Item {
  id: string;
  title: string;
  artist: string;
  album: string;
  upnpClass: string;
  albumArtUri: string;
  uri: string;
  durationMs: number;
  metadata: string;
  isContainer: boolean;
}

// The words sonos_transport acts on; the native side answers false to any other.
export const transportActions = ['play', 'pause', 'stop', 'next', 'previous'] as const;
export type TransportAction = (typeof transportActions)[number];

// What sonos_browse lists ("playlist": one playlist's tracks); the native side
// answers no items to any other kind.
export const browseKinds = ['favorites', 'playlists', 'playlist', 'search'] as const;
export type BrowseKind = (typeof browseKinds)[number];

export interface BrowseResult {
  ok: boolean;
  items: Item[];
}

export interface PlayMode {
  automation: boolean;
  randomize: boolean;
}

export interface PlayerCfg {
  id: string;
  name: string;
  ip: string;
}

// The payload of "sonos://status": the card's id, the polled address and the snapshot.
export interface StatusEvent {
  id: string;
  ip: string;
  online: boolean;
  state: string;
  title: string;
  artist: string;
  album: string;
  durationMs: number;
  positionMs: number;
  volume: number;
  muted: boolean;
  artKey: string;
  coordinatorUuid: string;
  uuid: string;
}

export interface UpdateStatus {
  available: boolean;
  current: string;
  latest: string;
  url: string;
  sha256: string;
}

export interface FeedbackAttachment {
  name: string;
  mime: string;
  data: string;
}

export interface FeedbackPayload {
  displayName: string;
  fromEmail: string;
  subject: string;
  htmlBody: string;
  attachments: FeedbackAttachment[];
}

export interface UdpSettings {
  port: number;
  enabled: boolean;
}

export interface WsApiSettings {
  port: number;
  enabled: boolean;
  faderMaxPlus10Db: boolean;
  token: string;
}

export interface WsApiStatus {
  running: boolean;
  error: string;
}

export interface PushTake {
  label: string;
  artist: string;
  elapsedMs: number;
  durationMs: number;
}

export interface PushPlayer {
  name: string;
  volume: number;
  justConnected: boolean;
  on: boolean;
  sel: number;
  favorites: number;
  zone: string;
  take: PushTake | null;
}

export interface PushSnapshot {
  players: PushPlayer[];
}

// The payload of "udp-command": card number from 1.
export interface UdpCommandEvent {
  action: 'play' | 'stop';
  player: number;
}

// The payload of "ws-api:set": card number from 1; "value" is the volume percent,
// the favourite's position or the on state, by "key".
export interface FaderSetEvent {
  key: 'on' | 'volume' | 'sel';
  player: number;
  value: number | boolean;
}
