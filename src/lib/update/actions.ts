// The update check and the installer download behind the bottom bar's control.
// Both are guarded by the state: a press while a check or a download runs does
// nothing, so two quick presses run one check.
import { checkUpdate, runUpdate } from '../api/index.ts';
import { translate } from '../i18n/locale/index.ts';
import { shell } from '../shell/index.ts';
import { pushToast } from '../toast/index.ts';
import { update } from './state.svelte.ts';

export const INSTALL_ON_SERVER_TOAST_MS = 8000;
export const DOWNLOADING_TOAST_MS = 8000;
export const DOWNLOAD_FAILED_TOAST_MS = 6000;

// With feedback (the user pressed the button), a newer version is downloaded at
// once and an up-to-date answer is said so; a failed check only shows in the
// state, which offers the check again.
export async function runUpdateCheck(withFeedback: boolean): Promise<void> {
  if (update.state === 'checking' || update.state === 'downloading') return;
  update.state = 'checking';
  let available;
  try {
    // An answer that is not a status fails here too, rather than leaving the
    // control on "checking" for good.
    const status = await checkUpdate();
    update.current = status.current;
    update.latest = status.latest;
    update.url = status.url;
    update.sha256 = status.sha256;
    available = status.available === true;
  } catch (error) {
    console.warn('update check failed', error);
    update.state = 'error';
    return;
  }
  update.state = available ? 'available' : 'current';
  if (!withFeedback) return;
  if (available) await startUpdateDownload();
  else pushToast(translate('update.upToDate'), 'success');
}

// On success the native side opens the installer and ends the program, so only a
// failure comes back here; the user may then try again.
export async function startUpdateDownload(): Promise<void> {
  if (update.state !== 'available' || update.url === '') return;
  if (!shell.isDesktop) {
    // A service cannot replace itself while it runs.
    pushToast(translate('update.installOnServer'), 'info', INSTALL_ON_SERVER_TOAST_MS);
    return;
  }
  update.state = 'downloading';
  pushToast(translate('update.downloadingToast'), 'info', DOWNLOADING_TOAST_MS);
  try {
    await runUpdate(update.url, update.sha256);
  } catch (error) {
    console.warn('update download failed', error);
    update.state = 'available';
    pushToast(translate('update.downloadFailedToast'), 'error', DOWNLOAD_FAILED_TOAST_MS);
  }
}
