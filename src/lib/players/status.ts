// The handler of "sonos://status": each report passes the group check, the
// backward-jump guard, the offline filter, the local volume hold and the level
// record before it becomes the card's status.
import type { StatusEvent } from '../api/index.ts';
import { cardById, recordOf } from './cards.svelte.ts';
import type { StoredStatus, CardRecord } from './record.svelte.ts';
import { seeStatusArtwork } from './artwork.ts';
import { interpolatedPosition, monotonicNow } from './clock.svelte.ts';
import {
  LOCAL_VOLUME_HOLD_MS,
  OFFLINE_AFTER_MISSES,
  POSITION_BACKSTEP_TOLERANCE_MS,
} from './constants.ts';
import { refreshTopology } from './zones.svelte.ts';

// A removed player's thread may send one last report from its old address, and a
// location load gives an id a new address: only the card's current zone counts.
function isCurrent(report: StatusEvent): boolean {
  const card = cardById(report.id);
  return card !== undefined && card.ip !== '' && card.ip === report.ip;
}

function noteCoordinator(record: CardRecord, report: StatusEvent): void {
  const before = record.lastCoordinator;
  record.lastCoordinator = report.coordinatorUuid;
  if (before !== undefined && before !== report.coordinatorUuid) void refreshTopology();
}

// Small steps back of the same playing track are the zone's clock against ours.
function smoothBackstep(report: StatusEvent, stored: StoredStatus | undefined): void {
  if (report.state !== 'PLAYING' || !stored) return;
  if (stored.s.title !== report.title || stored.s.artKey !== report.artKey) return;
  const shown = interpolatedPosition(report.id);
  const behind = shown - report.positionMs;
  if (behind > 0 && behind < POSITION_BACKSTEP_TOLERANCE_MS) report.positionMs = shown;
}

// Answers false for a single missed reply of a card that shows a status.
function passesOfflineFilter(record: CardRecord, report: StatusEvent): boolean {
  if (report.online) {
    record.missCount = 0;
    return true;
  }
  record.missCount += 1;
  if (record.missCount < OFFLINE_AFTER_MISSES && record.status) return false;
  record.hasReading = false;
  return true;
}

function applyVolumeHold(record: CardRecord, report: StatusEvent, now: number): void {
  const hold = record.volumeHold;
  if (!hold || !report.online) return;
  if (report.volume === hold.value) record.volumeHold = undefined;
  else if (now - hold.at < LOCAL_VOLUME_HOLD_MS) report.volume = hold.value;
  else record.volumeHold = undefined;
}

function recordLevel(record: CardRecord, report: StatusEvent): void {
  if (!report.online || report.volume < 0) return;
  record.lastLevel = { volume: report.volume, on: report.state === 'PLAYING' };
  if (record.hasReading) return;
  record.hasReading = true;
  record.justConnected = true;
}

export function onStatus(event: StatusEvent): void {
  if (!isCurrent(event)) return;
  // Adjusted below; the bridge's object stays as it came.
  const report = { ...event };
  const record = recordOf(report.id);
  noteCoordinator(record, report);
  smoothBackstep(report, record.status);
  if (!passesOfflineFilter(record, report)) return;
  const now = monotonicNow();
  applyVolumeHold(record, report, now);
  recordLevel(record, report);
  record.status = { s: report, at: now };
  seeStatusArtwork(report.id, report.artKey);
}
