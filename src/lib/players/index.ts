// The page's store: the cards, what they hold, their zones' status, the known zones
// and the saved locations. The components import it from here; the control API's
// page side (lib/controlApi) reads its modules directly. `cards` is the $state array
// itself, so only review keeps a view to the functions below for changing it.
export * from './constants.ts';
export {
  type Card,
  cards,
  defaultCardName,
  newCard,
  cardById,
  loadedTake,
  cardStatus,
  cardRecord,
  resetCardState,
  setTake,
  storedStatus,
  patchStatus,
  hasReading,
  lastLevel,
  takeJustConnected,
  anyJustConnected,
  everyStatus,
} from './cards.svelte.ts';
export {
  type LoadedTake,
  type StartTrack,
  type StoredStatus,
  type Level,
  type VolumeHold,
  type VolumeThrottle,
  CardRecord,
} from './record.svelte.ts';
export { readTake, normalizeItem } from './take.ts';
export { saveCards, applyCards } from './save.ts';
export { clock, startClock, interpolatedPosition } from './clock.svelte.ts';
export { onStatus } from './status.ts';
export { setVolume, sendVolume } from './volume.ts';
export {
  artworkCache,
  artworkInFlight,
  fetchArtwork,
  cardArtwork,
  itemArtwork,
  holdArtwork,
} from './artwork.ts';
export { playlistMode, setPlaylistMode } from './playlist.svelte.ts';
export { loadItem, loadPlaylist, setStartTrack, playCard, playItem } from './play.ts';
export { type TransportAction, sendTransport, toggleMute, seekCard } from './transport.ts';
export { type BrowseKind, browseLibrary } from './browse.ts';
export { formatDuration, formatPosition } from './time.ts';
export { escapeXml, coverTile } from './cover.ts';
export { SETTINGS_LOAD_FAILED_TOAST_MS, startPlayers } from './start.ts';
export {
  type DiscoveryPhase,
  zoneList,
  discoveryState,
  runDiscovery,
  refreshTopology,
  addZoneByAddress,
  isIpv4Address,
} from './zones.svelte.ts';
export {
  setCardCount,
  assignZone,
  clearZones,
  assignFirstZone,
  renameCard,
  useZoneNames,
} from './cardset.ts';
export {
  isGroupFollower,
  groupLeaderName,
  groupTargets,
  groupMenuTargets,
  groupWith,
  leaveGroup,
} from './grouping.ts';
export {
  type Location,
  type LocationCard,
  locationList,
  saveLocation,
  saveLocations,
  renameLocation,
  deleteLocation,
  locationIsActive,
  activeLocation,
  loadLocation,
} from './locations.svelte.ts';
