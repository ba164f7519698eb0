// The start-up sequence behind the splash: steps one after another, each awaited
// but the last.
// A failing step is logged and skipped, so the sequence always ends at 100 and
// the page always comes up, even with no native side answering at all.
import { listenFaderSets, listenUdpCommands } from '../controlApi/index.ts';
import { startPlayers } from '../players/index.ts';
import { loadSettingsStep } from '../settings/index.ts';
import { runUpdateCheck } from '../update/index.ts';

export const SPLASH_HOLD_MS = 280;
export const SPLASH_FADE_MS = 350;

export interface StartupStep {
  name: string;
  // The progress shown once the step has ended, failed or not; for a step that is
  // not waited for, once it has started.
  progress: number;
  run: () => unknown;
  // False: the sequence goes on without waiting for the step's end.
  awaited?: boolean;
}

export const STARTUP_STEPS: readonly StartupStep[] = [
  { name: 'settings', progress: 30, run: loadSettingsStep },
  { name: 'players', progress: 60, run: startPlayers },
  { name: 'udp remote', progress: 75, run: listenUdpCommands },
  { name: 'control api', progress: 88, run: listenFaderSets },
  // An update host that never answers must not keep the splash up: the bottom bar
  // shows the check running until its result comes.
  { name: 'update check', progress: 100, run: () => runUpdateCheck(false), awaited: false },
];

async function runStep(step: StartupStep): Promise<void> {
  try {
    await step.run();
  } catch (error) {
    console.warn(
      `startup: ${step.name} failed (is the page running outside the desktop shell?)`,
      error,
    );
  }
}

export async function runStartup(
  steps: readonly StartupStep[],
  setProgress: (progress: number) => void,
): Promise<void> {
  for (const step of steps) {
    const running = runStep(step);
    if (step.awaited !== false) await running;
    setProgress(step.progress);
  }
  if (steps.at(-1)?.progress !== 100) setProgress(100);
}
