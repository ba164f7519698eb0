// The handler of "sonos://status": each report passes the group check, the
// backward-jump guard, the offline filter, the local volume hold and the level
// record before it becomes the card's status.
import type { StatusEvent } from '../api/index.ts';
import { cardById, statusMap, type StoredStatus } from './cards.svelte.ts';
import { seeStatusArtwork } from './artwork.ts';
import { interpolatedPosition, monotonicNow } from './clock.svelte.ts';
import {
  LOCAL_VOLUME_HOLD_MS,
  OFFLINE_AFTER_MISSES,
  POSITION_BACKSTEP_TOLERANCE_MS,
} from './constants.ts';
import {
  hasReading,
  justConnectedIds,
  lastCoordinators,
  lastLevels,
  missCounts,
  volumeHolds,
} from './runtime.ts';
import { refreshTopology } from './zones.svelte.ts';

// A removed player's thread may send one last report from its old address, and a
// location load gives an id a new address: only the card's current zone counts.
function isCurrent(report: StatusEvent): boolean {
  const card = cardById(report.id);
  return card !== undefined && card.ip !== '' && card.ip === report.ip;
}

function noteCoordinator(report: StatusEvent): void {
  const before = lastCoordinators.get(report.id);
  lastCoordinators.set(report.id, report.coordinatorUuid);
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
function passesOfflineFilter(report: StatusEvent, stored: StoredStatus | undefined): boolean {
  if (report.online) {
    missCounts.set(report.id, 0);
    return true;
  }
  const misses = (missCounts.get(report.id) ?? 0) + 1;
  missCounts.set(report.id, misses);
  if (misses < OFFLINE_AFTER_MISSES && stored) return false;
  hasReading.delete(report.id);
  return true;
}

function applyVolumeHold(report: StatusEvent, now: number): void {
  const hold = volumeHolds.get(report.id);
  if (!hold || !report.online) return;
  if (report.volume === hold.value) volumeHolds.delete(report.id);
  else if (now - hold.at < LOCAL_VOLUME_HOLD_MS) report.volume = hold.value;
  else volumeHolds.delete(report.id);
}

function recordLevel(report: StatusEvent): void {
  if (!report.online || report.volume < 0) return;
  lastLevels.set(report.id, { volume: report.volume, on: report.state === 'PLAYING' });
  if (hasReading.has(report.id)) return;
  hasReading.add(report.id);
  justConnectedIds.add(report.id);
}

export function onStatus(event: StatusEvent): void {
  if (!isCurrent(event)) return;
  // Adjusted below; the bridge's object stays as it came.
  const report = { ...event };
  noteCoordinator(report);
  const stored = statusMap.get(report.id);
  smoothBackstep(report, stored);
  if (!passesOfflineFilter(report, stored)) return;
  const now = monotonicNow();
  applyVolumeHold(report, now);
  recordLevel(report);
  statusMap.set(report.id, { s: report, at: now });
  seeStatusArtwork(report.id, report.artKey);
}
