// Remote commands act on cards exactly as the cards' own controls would: the
// servers do no player work themselves and hand each accepted command to the page.
import {
  onFaderSet as listenToFaderSets,
  onUdpCommand as listenToUdpCommands,
  type FaderSetEvent,
  type UdpCommandEvent,
} from '../api/index.ts';
import { playCard, loadItem } from '../players/play.ts';
import { hasReading } from '../players/cards.svelte.ts';
import { sendTransport } from '../players/transport.ts';
import { setVolume } from '../players/volume.ts';
import { cardByNumber } from './cards.ts';
import { favoriteAt } from './favorites.svelte.ts';
import { schedulePush } from './push.ts';
import { buildSnapshot } from './snapshot.ts';

export function onUdpCommand(event: UdpCommandEvent): void {
  const card = cardByNumber(event.player);
  if (!card) {
    console.warn(`udp: no card ${event.player} — ignoring ${event.action}`);
    return;
  }
  if (event.action === 'play') void playCard(card.id);
  else if (event.action === 'stop') void sendTransport(card.id, 'stop');
}

// Before its zone's first reading a card has no level of its own: the zone's level
// wins on connecting and is restated to every client then.
function setVolumeFrom(player: number, id: string, value: unknown): void {
  if (typeof value !== 'number') return;
  if (!hasReading(id)) {
    console.warn(
      `ws-api: card ${player} has no reading from its zone yet — ignoring volume ${value}; Sonos sets the level on connect`,
    );
    return;
  }
  setVolume(id, value);
}

// The favourite only becomes the card's take; nothing is played.
function selectFavourite(id: string, value: unknown): void {
  if (typeof value !== 'number' || !(value >= 1)) return;
  const favourite = favoriteAt(value);
  if (!favourite) {
    console.warn(`ws-api: favourite ${value} does not exist — ignoring sel`);
    return;
  }
  loadItem(id, favourite);
}

export function onFaderSet(event: FaderSetEvent): void {
  const card = cardByNumber(event.player);
  if (!card) {
    console.warn(`ws-api: no card ${event.player} — ignoring set ${event.key}`);
    return;
  }
  if (event.key === 'on') {
    if (event.value === true) void playCard(card.id);
    else void sendTransport(card.id, 'stop');
  } else if (event.key === 'volume') setVolumeFrom(event.player, card.id, event.value);
  else if (event.key === 'sel') selectFavourite(card.id, event.value);
}

// Every write but "on" is answered with the cards as the page really holds them,
// refused and ignored writes included, so the writing client sees where it stands.
function onFaderSetEvent(event: FaderSetEvent): void {
  onFaderSet(event);
  if (event.key !== 'on') schedulePush(buildSnapshot());
}

let udpListening: Promise<unknown> | undefined;
let faderSetsListening: Promise<unknown> | undefined;

// The start-up step "udp remote"; later calls do nothing.
export async function listenUdpCommands(): Promise<void> {
  udpListening ??= listenToUdpCommands(onUdpCommand);
  await udpListening;
}

// The start-up step "control api"; later calls do nothing.
export async function listenFaderSets(): Promise<void> {
  faderSetsListening ??= listenToFaderSets(onFaderSetEvent);
  await faderSetsListening;
}
