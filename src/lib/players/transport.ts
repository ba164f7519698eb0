// Transport, mute and seek of a card's zone. Mute and seek show at once in the
// stored status; the zone's next report confirms or replaces them.
import {
  sonosSeek,
  sonosSetMute,
  sonosTransport,
  type TransportAction as ZoneTransportAction,
} from '../api/index.ts';
import { translate } from '../i18n/locale/index.ts';
import { pushToast } from '../toast/index.ts';
import { cardStatus, patchStatus } from './cards.svelte.ts';
import { monotonicNow } from './clock.svelte.ts';

// The card's buttons send these three.
export type TransportAction = Extract<ZoneTransportAction, 'play' | 'pause' | 'stop'>;

export async function sendTransport(id: string, action: TransportAction): Promise<void> {
  const refused = () => pushToast(translate('player.commandFailed'), 'error');
  try {
    if (!(await sonosTransport(id, action))) refused();
  } catch (error) {
    console.warn('transport failed', error);
    refused();
  }
}

export async function toggleMute(id: string): Promise<void> {
  const mute = !(cardStatus(id)?.muted ?? false);
  patchStatus(id, { muted: mute });
  try {
    await sonosSetMute(id, mute);
  } catch (error) {
    console.warn('set mute failed', error);
  }
}

// The position runs on from the new value, measured from now.
export async function seekCard(id: string, positionMs: number): Promise<void> {
  patchStatus(id, { positionMs }, monotonicNow());
  try {
    await sonosSeek(id, positionMs);
  } catch (error) {
    console.warn('seek failed', error);
  }
}
