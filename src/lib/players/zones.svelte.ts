// The Sonos zones the native side knows, and the three ways of asking it: a
// discovery (which also re-attaches the cards), a quick topology refresh and a zone
// added by its address.
import { sonosAddZone, sonosDiscover, type DiscoverResult, type Zone } from '../api/index.ts';
import { errorText } from '../shell/index.ts';
import { cards } from './cards.svelte.ts';
import { applyCards, saveCards } from './save.ts';

export type DiscoveryPhase = 'idle' | 'running' | 'done' | 'error';

// In the order the native side answered (by name).
export const zoneList: Zone[] = $state([]);
export const discoveryState = $state<{ state: DiscoveryPhase; error: string }>({
  state: 'idle',
  error: '',
});

const zonesOf = (answer: DiscoverResult | null | undefined): Zone[] =>
  Array.isArray(answer?.zones) ? answer.zones : [];

function replaceZones(zones: Zone[]): void {
  zoneList.splice(0, zoneList.length, ...zones);
}

// A zone answering at the card's address gives the card its (possibly new) name;
// otherwise a zone of the card's zone name gives the card its new address. Answers
// whether a card moved.
function reattachCards(zones: Zone[]): boolean {
  let moved = false;
  for (const card of cards) {
    if (card.ip === '') continue;
    const atAddress = zones.find((zone) => zone.ip === card.ip);
    if (atAddress) {
      card.zone = atAddress.name;
      continue;
    }
    const byName = card.zone === '' ? undefined : zones.find((zone) => zone.name === card.zone);
    if (byName) {
      card.ip = byName.ip;
      moved = true;
    }
  }
  return moved;
}

export async function runDiscovery(deep = false): Promise<void> {
  if (discoveryState.state === 'running') return;
  discoveryState.state = 'running';
  discoveryState.error = '';
  let zones: Zone[];
  try {
    zones = zonesOf(await sonosDiscover(deep));
  } catch (error) {
    discoveryState.state = 'error';
    discoveryState.error = errorText(error);
    console.warn('zone discovery failed', error);
    return;
  }
  replaceZones(zones);
  if (reattachCards(zones)) applyCards();
  else saveCards();
  discoveryState.state = 'done';
}

const topology = { running: false, again: false };

// Requests made while a pass runs fold into one more pass; an empty answer keeps
// the list (a refresh that found nobody says nothing about the household).
export async function refreshTopology(): Promise<void> {
  if (topology.running) {
    topology.again = true;
    return;
  }
  topology.running = true;
  try {
    do {
      topology.again = false;
      const zones = zonesOf(await sonosDiscover(false));
      if (zones.length === 0) break;
      replaceZones(zones);
    } while (topology.again);
  } catch (error) {
    console.warn('zone topology refresh failed', error);
  } finally {
    topology.running = false;
    topology.again = false;
  }
}

// Answers the number of zones now known, or undefined when the address gave none.
export async function addZoneByAddress(ip: string): Promise<number | undefined> {
  let zones: Zone[];
  try {
    zones = zonesOf(await sonosAddZone(ip.trim()));
  } catch (error) {
    console.warn('add zone failed', error);
    zones = [];
  }
  if (zones.length === 0) return undefined;
  replaceZones(zones);
  return zones.length;
}

const IPV4_PART = /^[0-9]{1,3}$/;

export function isIpv4Address(text: string): boolean {
  const parts = text.trim().split('.');
  return parts.length === 4 && parts.every((part) => IPV4_PART.test(part) && Number(part) <= 255);
}
