// Imported first by the page's entry, before any other module of the script is
// evaluated: the stored theme, mode and language are taken and the window is asked
// for at once, so that nothing of the page's own start (evaluating its modules,
// mounting the shell) keeps the window hidden. The stylesheet has loaded by now, so
// the window opens in the page's colours, and the splash follows when it mounts.
import { showMainWindow } from '../api/index.ts';
import { loadLocale } from '../i18n/locale/index.ts';
import { loadTheme } from '../theme/index.ts';
import { MARKS, markPhase } from './marks.ts';

markPhase(MARKS.evaluating);
loadTheme();
loadLocale();
// When this fails the shell's watchdog ends the program: nothing to do here.
showMainWindow().catch(() => {});
