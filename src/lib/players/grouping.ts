// Zones playing together: a card whose zone follows another's group is shown as a
// spine, and the group menu offers the zones that lead a group.
import { sonosGroupJoin, sonosLeaveGroup, type Zone } from '../api/index.ts';
import { translate } from '../i18n/locale/index.ts';
import { pushToast } from '../toast/index.ts';
import { cardById, cardStatus, patchStatus } from './cards.svelte.ts';
import { zoneList } from './zones.svelte.ts';

const leadsGroup = (zone: Zone) => zone.coordinator === '' || zone.coordinator === zone.uuid;

export function isGroupFollower(id: string): boolean {
  return (cardStatus(id)?.coordinatorUuid ?? '') !== '';
}

export function groupLeaderName(id: string): string {
  const coordinator = cardStatus(id)?.coordinatorUuid ?? '';
  if (coordinator === '') return '';
  return zoneList.find((zone) => zone.uuid === coordinator)?.name ?? '';
}

export function groupTargets(ownUuid: string): Zone[] {
  return zoneList.filter((zone) => zone.uuid !== '' && zone.uuid !== ownUuid && leadsGroup(zone));
}

// After a card moves to another zone it shows the old zone's status until the new
// zone's first report: a group change then would move the old zone, and the menu
// would offer the card's own new zone.
function statusOfCurrentZone(id: string) {
  const status = cardStatus(id);
  return status !== undefined && status.ip === cardById(id)?.ip ? status : undefined;
}

// What a card's group menu offers: nothing while its status is of another zone.
export function groupMenuTargets(id: string): Zone[] {
  const status = cardStatus(id);
  if (status !== undefined && statusOfCurrentZone(id) === undefined) return [];
  return groupTargets(status?.uuid ?? '');
}

const refused = () => pushToast(translate('player.commandFailed'), 'error');

async function groupCommand(send: () => Promise<boolean>, warning: string): Promise<void> {
  try {
    if (!(await send())) refused();
  } catch (error) {
    console.warn(warning, error);
    refused();
  }
}

// The card turns into a spine at once; its next report brings the real coordinator.
export async function groupWith(id: string, targetUuid: string): Promise<void> {
  const own = statusOfCurrentZone(id)?.uuid ?? '';
  if (own === '') return;
  patchStatus(id, { coordinatorUuid: targetUuid });
  await groupCommand(() => sonosGroupJoin(own, targetUuid), 'group with failed');
}

export async function leaveGroup(id: string): Promise<void> {
  await groupCommand(() => sonosLeaveGroup(id), 'leave group failed');
}
