import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { runStartup, SPLASH_HOLD_MS, type StartupStep } from '../../src/lib/startup/index.ts';
import { deferred, FakeShell, settle } from './fake_shell.ts';

const NAMES = ['settings', 'players', 'udp remote', 'control api', 'update check'];
const PROGRESS = [30, 60, 75, 88, 100];
type Outcome = 'resolves' | 'rejects' | 'throws';

function steps(outcomes: Outcome[], log: string[]): StartupStep[] {
  return outcomes.map((outcome, i) => ({
    name: NAMES[i],
    progress: PROGRESS[i],
    run: () => {
      log.push(`run ${NAMES[i]}`);
      if (outcome === 'throws') throw new Error(`${NAMES[i]} broke`);
      const d = deferred();
      // Each step ends a turn later, so a step that started early would show in the log.
      setTimeout(() => {
        log.push(`end ${NAMES[i]}`);
        if (outcome === 'rejects') d.reject(`Command for ${NAMES[i]} not found`);
        else d.resolve(undefined);
      }, 0);
      return d.promise;
    },
  }));
}

describe('start-up sequence', () => {
  it.each<[string, Outcome[]]>([
    ['every step succeeds', ['resolves', 'resolves', 'resolves', 'resolves', 'resolves']],
    ['every step rejects', ['rejects', 'rejects', 'rejects', 'rejects', 'rejects']],
    ['every step throws', ['throws', 'throws', 'throws', 'throws', 'throws']],
    ['steps fail here and there', ['rejects', 'resolves', 'throws', 'resolves', 'rejects']],
  ])(
    'runs the steps one after another and reaches each progress when %s',
    async (_name, outcomes) => {
      const log: string[] = [];
      const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
      await runStartup(steps(outcomes, log), (p) => log.push(`progress ${p}`));
      const expected = outcomes.flatMap((outcome, i) => [
        `run ${NAMES[i]}`,
        ...(outcome === 'throws' ? [] : [`end ${NAMES[i]}`]),
        `progress ${PROGRESS[i]}`,
      ]);
      expect(log).toEqual(expected);
      const failed = outcomes.flatMap((outcome, i) => (outcome === 'resolves' ? [] : [NAMES[i]]));
      expect(warn.mock.calls.map((call) => call[0])).toEqual(
        failed.map(
          (name) => `startup: ${name} failed (is the page running outside the desktop shell?)`,
        ),
      );
      for (const call of warn.mock.calls) expect(call[1]).toBeDefined();
    },
  );

  it('goes on without waiting for a step that is not awaited, and still logs its failure', async () => {
    const log: string[] = [];
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const [first, second] = steps(['resolves', 'rejects'], log);
    await runStartup([first, { ...second, awaited: false }], (p) => log.push(`progress ${p}`));
    expect(log).toEqual([
      'run settings',
      'end settings',
      'progress 30',
      'run players',
      'progress 60',
      'progress 100',
    ]);
    await settle();
    expect(log.at(-1)).toBe('end players');
    expect(warn.mock.calls.map((call) => call[0])).toEqual([
      'startup: players failed (is the page running outside the desktop shell?)',
    ]);
  });

  it('ends at 100 when the last step present stops short of it', async () => {
    const seen: number[] = [];
    await runStartup([{ name: 'settings', progress: 30, run: () => {} }], (p) => seen.push(p));
    expect(seen).toEqual([30, 100]);
  });
});

// The page itself, mounted as the web view mounts it.
// As the page's entry does: the start of the script, then the App.
async function mountApp() {
  vi.resetModules();
  const { mount, unmount, flushSync } = await import('svelte');
  await import('../../src/lib/startup/first.ts');
  const { default: App } = await import('../../src/App.svelte');
  const target = document.body.appendChild(document.createElement('div'));
  const app = mount(App, { target });
  flushSync();
  return {
    target,
    fill: () => target.querySelector<HTMLElement>('#ta-splash-fill')?.style.width,
    end: () => {
      unmount(app);
      target.remove();
    },
  };
}

describe('App', () => {
  let shell: FakeShell;
  // The start-up's own commands: the control API's snapshots leave beside them from
  // the moment the page mounts.
  const startupCommands = () => shell.commands().filter((command) => command !== 'ws_api_push');
  let view: Awaited<ReturnType<typeof mountApp>> | undefined;
  beforeEach(() => {
    localStorage.clear();
    shell = new FakeShell().install();
  });
  afterEach(() => {
    view?.end();
    view = undefined;
    vi.useRealTimers();
  });

  it('comes up behind the splash when every command fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.useFakeTimers();
    view = await mountApp();
    expect(view.target.querySelector('#ta-splash')).not.toBeNull();
    expect(view.fill()).toBe('0%');
    expect(shell.commands()[0]).toBe('show_main_window');
    // The position clock ticks for the page's life, so time is moved on, not run out.
    await vi.advanceTimersByTimeAsync(1000);
    expect(view.target.querySelector('#ta-splash')).toBeNull();
    expect(view.target.querySelector('#ta-shell')).not.toBeNull();
    // The start-up commands; the shell asks its own once it has mounted.
    expect(startupCommands().slice(0, 3)).toEqual([
      'show_main_window',
      'load_settings',
      'sonos_set_players',
    ]);
    expect(warn).toHaveBeenCalledWith(
      'settings could not be loaded — not writing any',
      'Command load_settings not found',
    );
  });

  it('asks for the window, loads the settings and holds the full splash briefly', async () => {
    const settings = deferred();
    shell.answer('show_main_window', () => null).answer('load_settings', () => settings.promise);
    vi.useFakeTimers();
    view = await mountApp();
    expect(startupCommands()).toEqual(['show_main_window', 'load_settings']);
    expect(view.fill()).toBe('0%');
    settings.resolve({ language: 'es', mixerOpen: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(view.fill()).toBe('100%');
    expect(document.documentElement.lang).toBe('es');
    await vi.advanceTimersByTimeAsync(279);
    expect(view.target.querySelector('#ta-shell')).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(view.target.querySelector('#ta-shell')).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1000);
    expect(view.target.querySelector('#ta-splash')).toBeNull();
  });

  // An update host that never answers keeps neither the splash up nor the shell
  // away: the bottom bar says the check runs until its result comes.
  it('mounts the shell while the update check has not answered', async () => {
    const check = deferred();
    shell
      .answer('show_main_window', () => null)
      .answer('load_settings', () => ({}))
      .answer('sonos_set_players', () => null)
      .answer('check_update', () => check.promise);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.useFakeTimers();
    view = await mountApp();
    await vi.advanceTimersByTimeAsync(0);
    expect(startupCommands()).toContain('check_update');
    expect(view.fill()).toBe('100%');
    await vi.advanceTimersByTimeAsync(SPLASH_HOLD_MS);
    expect(view.target.querySelector('#ta-shell')).not.toBeNull();
    // The fade runs on animation frames, which the simulated document spaces out.
    await vi.advanceTimersByTimeAsync(1000);
    expect(view.target.querySelector('#ta-splash')).toBeNull();
    const bar = () => view!.target.querySelector('#ta-bottombar')?.textContent ?? '';
    expect(bar()).toContain('Checking …');
    check.resolve({ available: false, current: '35.0924', latest: '35.0924', url: '', sha256: '' });
    await vi.advanceTimersByTimeAsync(0);
    expect(bar()).not.toContain('Checking …');
    expect(bar()).toContain('Check for Update');
  });

  it('applies the stored language before the first command', async () => {
    localStorage.setItem('ixo.locale', 'it');
    view = await mountApp();
    expect(document.documentElement.lang).toBe('it');
    await settle();
  });
});

describe('Splash', () => {
  it.each([
    [0, '0%'],
    [42, '42%'],
    [100, '100%'],
    [150, '100%'],
    [-20, '0%'],
    [Number.NaN, '0%'],
  ])('fills %s as %s of its track', async (progress, width) => {
    vi.resetModules();
    const { mount, unmount } = await import('svelte');
    const { default: Splash } = await import('../../src/components/Splash.svelte');
    const target = document.body.appendChild(document.createElement('div'));
    const splash = mount(Splash, { target, props: { progress } });
    expect(target.querySelector<HTMLElement>('#ta-splash-fill')!.style.width).toBe(width);
    expect(target.querySelector('img')!.getAttribute('src')).toBe('/velantrix.svg');
    expect(target.querySelector('img')!.getAttribute('alt')).toBe('velantrix');
    expect(target.textContent).toContain('Every zone, one surface');
    unmount(splash);
    target.remove();
  });
});
