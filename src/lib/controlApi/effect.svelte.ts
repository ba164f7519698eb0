// Keeps the control API informed: while the component that calls this lives, every
// observable change the snapshot reads (cards, statuses, takes, favourites, and the
// clock while a started take plays) hands the throttle a new snapshot. Changes
// made together cause one run. The just-connected marks are plain state, so taking
// them while building does not run the effect again.
//
// Statuses change many times a second while at most four snapshots a second go
// out, so a change that would wait for the throttle is only owed: the snapshot is
// built when the window ends, and meanwhile the effect follows the statuses alone,
// since a status report is what can announce a (re)connected card, which goes out
// at once. The build at the end of the window reads every input again.
import { untrack } from 'svelte';

import { anyJustConnected, everyStatus } from '../players/cards.svelte.ts';
import { owePush, payOwedPush, pushWouldWait } from './push.ts';
import { buildSnapshot } from './snapshot.ts';

// Bumped when the throttle asks for the owed snapshot.
const owedBuilds = $state({ asked: 0 });

function askForBuild(): void {
  owedBuilds.asked++;
}

export function pushSnapshotsOnChange(): void {
  $effect(() => {
    void owedBuilds.asked;
    if (!anyJustConnected() && untrack(pushWouldWait)) {
      // Reading every status depends on every report, not one card's.
      void everyStatus();
      untrack(() => owePush(askForBuild));
      return;
    }
    const snapshot = buildSnapshot();
    untrack(() => payOwedPush(snapshot));
  });
}
