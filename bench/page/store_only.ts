// The card store without any view: the two start-up steps that fill it, so that the
// benchmark can tell the store's own cost from that of the views that follow it.
import { startPlayers } from '../../src/lib/players/index.ts';
import { loadSettingsStep } from '../../src/lib/settings/index.ts';

declare global {
  interface Window {
    __storeReady?: boolean;
  }
}

void loadSettingsStep()
  .then(startPlayers)
  .then(() => (window.__storeReady = true));
