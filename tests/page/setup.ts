// The simulated document has no Web Animations; Svelte's transitions need only an
// animation that finishes after its duration (on the test's clock) or is cancelled.
if (!Element.prototype.animate) {
  Element.prototype.animate = function (_keyframes, options) {
    const duration = typeof options === 'number' ? options : Number(options?.duration ?? 0);
    const animation = {
      currentTime: 0,
      playState: 'running',
      effect: null,
      onfinish: null as null | (() => void),
      cancel() {
        clearTimeout(timer);
        animation.playState = 'idle';
      },
    };
    const timer = setTimeout(() => {
      animation.currentTime = duration;
      animation.playState = 'finished';
      animation.onfinish?.();
    }, duration);
    return animation as unknown as Animation;
  };
}
