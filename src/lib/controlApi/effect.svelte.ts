// Keeps the control API informed: while the component that calls this lives, every
// observable change the snapshot reads (cards, statuses, takes, favourites, and the
// clock while a started take plays) builds a new snapshot for the throttle. Changes
// made together cause one run. The just-connected marks are plain state, so taking
// them while building does not run the effect again.
import { untrack } from 'svelte';

import { schedulePush } from './push.ts';
import { buildSnapshot } from './snapshot.ts';

export function pushSnapshotsOnChange(): void {
  $effect(() => {
    const snapshot = buildSnapshot();
    untrack(() => schedulePush(snapshot));
  });
}
