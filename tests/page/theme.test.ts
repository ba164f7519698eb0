import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { FakeShell, settle } from './fake_shell.ts';

// Each test loads the page's modules afresh, and the first to mount App compiles every
// component: on a busy machine that alone can take seconds.
vi.setConfig({ testTimeout: 30_000 });

// The picker's order and the swatch shown for each theme.
const THEMES = [
  ['alaro', 'oklch(0.735 0.100 65)'],
  ['alcudia', 'oklch(0.744 0.163 172)'],
  ['andratx', 'oklch(0.530 0.258 274)'],
  ['banyalbufar', 'oklch(0.650 0.195 255)'],
  ['bedinat', 'oklch(0.59 0.20 231)'],
  ['cabrera', 'oklch(0.715 0.143 215.221)'],
  ['capdepera', 'oklch(0.623 0.214 259)'],
  ['deia', 'oklch(0.618 0.191 281)'],
  ['dragonera', 'oklch(0.656 0.241 354.308)'],
  ['formentor', 'oklch(0.554 0.046 257.417)'],
  ['fornalutx', 'oklch(0.585 0.270 27)'],
  ['illetes', 'oklch(0.760 0.177 59)'],
  ['manacor', 'oklch(0.622 0.086 153)'],
  ['palmanova', 'oklch(0.610 0.240 262)'],
  ['sineu', 'oklch(0.520 0.230 272)'],
  ['soller', 'oklch(0.585 0.233 277.117)'],
  ['valdemossa', 'oklch(0.553 0.013 58.071)'],
];

// Fresh modules for each test: theme, locale, settings copy and mixer flag live for
// the page's life.
async function page() {
  vi.resetModules();
  return {
    theme: await import('../../src/lib/theme/index.ts'),
    locale: await import('../../src/lib/i18n/locale/index.ts'),
    settings: await import('../../src/lib/settings/index.ts'),
  };
}

const root = document.documentElement;
const painted = () => [root.dataset.theme, root.dataset.mode, root.lang];
const stored = () => ['ixo.theme', 'ixo.mode', 'ixo.locale'].map((k) => localStorage.getItem(k));

let shell: FakeShell;
beforeEach(() => {
  localStorage.clear();
  root.setAttribute('data-theme', 'illetes');
  root.setAttribute('data-mode', 'dark');
  root.lang = 'en';
  shell = new FakeShell().install();
});
afterEach(() => {
  vi.useRealTimers();
});

const saves = () =>
  shell.calls.filter((c) => c.command === 'save_settings').map((c) => c.args.settings);

describe('themes', () => {
  it('are the seventeen of the picker, each with its swatch and name', async () => {
    const { theme } = await page();
    expect(theme.THEMES.map((id) => [id, theme.themeSwatch(id)])).toEqual(THEMES);
    expect(theme.THEMES.map(theme.themeName).slice(0, 3)).toEqual(['Alaro', 'Alcudia', 'Andratx']);
    expect(theme.themeName('illetes')).toBe('Illetes');
  });

  it.each([
    ['stored choices', { 'ixo.theme': 'deia', 'ixo.mode': 'light' }, ['deia', 'light']],
    ['a theme that is no id', { 'ixo.theme': 'nope', 'ixo.mode': 'light' }, ['illetes', 'light']],
    ['a mode in capitals', { 'ixo.theme': 'sineu', 'ixo.mode': 'Light' }, ['sineu', 'dark']],
    ['nothing stored', {}, ['illetes', 'dark']],
  ])('loads %s from local storage and applies them', async (_name, storage, expected) => {
    for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
    const prePainted = (storage as Record<string, string>)['ixo.theme'] ?? 'illetes';
    root.setAttribute('data-theme', prePainted); // as the pre-paint left it
    const { theme } = await page();
    theme.loadTheme();
    expect([theme.theme.id, theme.theme.mode]).toEqual(expected);
    expect([root.dataset.theme, root.dataset.mode]).toEqual(expected);
  });

  it('sets only known themes and modes, remembering and applying each', async () => {
    const { theme } = await page();
    theme.setTheme('manacor');
    theme.setTheme('Manacor');
    theme.setTheme('nope');
    theme.setMode('light');
    theme.setMode('Dark');
    expect([theme.theme.id, theme.theme.mode]).toEqual(['manacor', 'light']);
    expect([root.dataset.theme, root.dataset.mode]).toEqual(['manacor', 'light']);
    expect(stored().slice(0, 2)).toEqual(['manacor', 'light']);
  });

  it('toggles the mode between dark and light', async () => {
    const { theme } = await page();
    const seen = [1, 2, 3].map(() => {
      theme.toggleMode();
      return [theme.theme.mode, root.dataset.mode, localStorage.getItem('ixo.mode')];
    });
    expect(seen).toEqual([
      ['light', 'light', 'light'],
      ['dark', 'dark', 'dark'],
      ['light', 'light', 'light'],
    ]);
  });

  it('goes on without local storage', async () => {
    const { theme } = await page();
    const failing = () => {
      throw new Error('storage disabled');
    };
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(failing);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(failing);
    theme.loadTheme();
    theme.setTheme('soller');
    theme.toggleMode();
    expect([root.dataset.theme, root.dataset.mode]).toEqual(['soller', 'light']);
  });
});

describe('settings step', () => {
  it('applies the document’s theme, mode and language over local storage', async () => {
    localStorage.setItem('ixo.theme', 'deia');
    localStorage.setItem('ixo.mode', 'dark');
    localStorage.setItem('ixo.locale', 'it');
    shell
      .answer('load_settings', () => ({ theme: 'alcudia', mode: 'light', language: 'nl' }))
      .answer('save_settings', () => null);
    vi.useFakeTimers();
    const p = await page();
    p.theme.loadTheme();
    p.locale.loadLocale();
    await p.settings.loadSettingsStep();
    expect(painted()).toEqual(['alcudia', 'light', 'nl']);
    expect(stored()).toEqual(['alcudia', 'light', 'nl']);
    await vi.advanceTimersByTimeAsync(2000);
    expect(saves()).toEqual([]);
  });

  it.each([
    ['a theme that is no id and a mode in capitals', { theme: 'Deia', mode: 'Light' }],
    ['values that are no texts', { theme: 3, mode: true }],
  ])('keeps the stored theme and mode for %s', async (_name, document) => {
    localStorage.setItem('ixo.theme', 'sineu');
    localStorage.setItem('ixo.mode', 'light');
    shell.answer('load_settings', () => document);
    const p = await page();
    p.theme.loadTheme();
    await p.settings.loadSettingsStep();
    expect(painted().slice(0, 2)).toEqual(['sineu', 'light']);
  });
});

describe('appearance save', () => {
  async function loaded(document: unknown) {
    shell.answer('load_settings', () => document).answer('save_settings', () => null);
    vi.useFakeTimers();
    const p = await page();
    await p.settings.loadSettingsStep();
    return p;
  }

  it('saves the four choices once, 400 ms after the last of three quick changes', async () => {
    const p = await loaded({ players: [] });
    p.locale.setLocale('es');
    p.settings.mixer.open = true;
    for (const id of ['deia', 'sineu', 'alaro']) {
      p.theme.setTheme(id);
      p.theme.scheduleAppearanceSave();
      await vi.advanceTimersByTimeAsync(150);
    }
    await vi.advanceTimersByTimeAsync(249);
    expect(saves()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(saves()).toEqual([{ theme: 'alaro', mode: 'dark', language: 'es', mixerOpen: true }]);
    expect(p.settings.settingsSnapshot()).toMatchObject({ theme: 'alaro', players: [] });
    await vi.advanceTimersByTimeAsync(2000);
    expect(saves()).toHaveLength(1);
  });

  it('saves again for a change after the last save', async () => {
    const p = await loaded({});
    p.theme.toggleMode();
    p.theme.scheduleAppearanceSave();
    await vi.advanceTimersByTimeAsync(400);
    p.theme.toggleMode();
    p.theme.scheduleAppearanceSave();
    await vi.advanceTimersByTimeAsync(400);
    expect(saves().map((s) => (s as { mode: string }).mode)).toEqual(['light', 'dark']);
  });

  it('after a failed load, applies and remembers changes but never saves them', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    shell.answer('save_settings', () => null);
    vi.useFakeTimers();
    const p = await page();
    await p.settings.loadSettingsStep();
    expect(p.settings.loadState.loadFailed).toBe(true);
    // Not even a save waiting to be dropped: scheduling sets no timer.
    const schedule = () => {
      const timers = vi.getTimerCount();
      p.theme.scheduleAppearanceSave();
      expect(vi.getTimerCount()).toBe(timers);
    };
    p.theme.setTheme('dragonera');
    schedule();
    p.theme.toggleMode();
    schedule();
    p.locale.setLocale('pt');
    schedule();
    await vi.advanceTimersByTimeAsync(5000);
    expect(painted()).toEqual(['dragonera', 'light', 'pt']);
    expect(stored()).toEqual(['dragonera', 'light', 'pt']);
    expect(shell.commands()).toEqual(['load_settings']);
  });
});

describe('App', () => {
  it('takes the stored theme and mode when the script starts, before its first command', async () => {
    localStorage.setItem('ixo.theme', 'nope'); // left on the root by the pre-paint
    localStorage.setItem('ixo.mode', 'light');
    root.setAttribute('data-theme', 'nope');
    let atFirstCommand: unknown[] = [];
    shell.answer('show_main_window', () => {
      atFirstCommand = painted();
      return null;
    });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.resetModules();
    const { mount, unmount } = await import('svelte');
    await import('../../src/lib/startup/first.ts');
    const { default: App } = await import('../../src/App.svelte');
    const { theme } = await import('../../src/lib/theme/index.ts');
    const target = document.body.appendChild(document.createElement('div'));
    const app = mount(App, { target });
    await settle();
    expect(atFirstCommand).toEqual(['illetes', 'light', 'en']);
    expect(theme.mode).toBe('light');
    unmount(app);
    target.remove();
  });
});
