// Waits until every animation and transition in the page that has an end (a panel
// sliding in, a fade) has finished; endless ones (a spinner) are not waited for.
// One frame first, so that what the last change started is among them.
export function animationsDone(page) {
  return page.evaluate(async () => {
    await new Promise((frame) => requestAnimationFrame(frame));
    await Promise.all(
      document
        .getAnimations()
        .filter((animation) => animation.effect?.getComputedTiming().endTime !== Infinity)
        .map((animation) => animation.finished.catch(() => undefined)),
    );
  });
}
