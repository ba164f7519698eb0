// Remote-command routing and the control API's card snapshot.
export {
  favoriteList,
  favoriteNumber,
  loadFavorites,
} from './favorites.svelte.ts';
export { cardByNumber } from './cards.ts';
export { buildSnapshot } from './snapshot.ts';
export { PUSH_THROTTLE_MS, schedulePush, sendSnapshot } from './push.ts';
export { listenFaderSets, listenUdpCommands, onFaderSet, onUdpCommand } from './routing.ts';
export { pushSnapshotsOnChange } from './effect.svelte.ts';
