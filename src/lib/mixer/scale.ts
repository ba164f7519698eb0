// The fader's decibel scale: levels in percent shown like a console fader, from
// FADER_FLOOR_DB at the bottom to 0 dB at the top.
export const FADER_FLOOR_DB = -40;

// Pixels at the top and at the bottom of the fader body that the cap's centre
// never reaches: half the cap's height.
export const FADER_MARGIN_PX = 10;

// Below this share of the travel the fader is silent rather than at 1 %.
const SILENCE_SHARE = 0.001;

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

export function toDb(percent: number): number {
  if (percent <= 0) return FADER_FLOOR_DB;
  return Math.max(FADER_FLOOR_DB, 20 * Math.log10(percent / 100));
}

export function toPercent(db: number): number {
  return Math.round(100 * 10 ** (db / 20));
}

// 0 at the bottom of the scale, 1 at the top.
export function faderPosition(percent: number): number {
  return (toDb(percent) - FADER_FLOOR_DB) / -FADER_FLOOR_DB;
}

// The level under a pointer at `y`, for a body whose top is at `top` and whose cap
// travels `travel` pixels.
export function percentAtY(y: number, top: number, travel: number): number {
  const share = 1 - clamp(y - top - FADER_MARGIN_PX, 0, travel) / travel;
  if (share <= SILENCE_SHARE) return 0;
  return clamp(toPercent(FADER_FLOOR_DB - FADER_FLOOR_DB * share), 1, 100);
}

// "−∞ dB" (true minus sign) for silence; otherwise whole decibels with an ASCII
// hyphen-minus. Levels just under 100 % round to -0, which String() writes as "0".
export function dbReadout(percent: number): string {
  if (percent <= 0) return '−∞ dB';
  return `${String(Math.round(toDb(percent)))} dB`;
}
