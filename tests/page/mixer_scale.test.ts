import { describe, expect, it } from 'vitest';

import {
  FADER_FLOOR_DB,
  dbReadout,
  faderPosition,
  percentAtY,
  toDb,
  toPercent,
} from '../../src/lib/mixer/index.ts';

// A fader body at top 50 with 200 px of travel: the cap's centre runs from y 60 to 260.
const TOP = 50;
const TRAVEL = 200;
const BOTTOM_Y = TOP + 10 + TRAVEL;

describe('fader scale', () => {
  it.each([
    { name: 'very bottom', y: BOTTOM_Y, percent: 0 },
    { name: 'below the body', y: BOTTOM_Y + 40, percent: 0 },
    { name: 'one pixel above the bottom', y: BOTTOM_Y - 1, percent: 1 },
    { name: 'middle', y: TOP + 10 + TRAVEL / 2, percent: 10 },
    { name: 'very top', y: TOP + 10, percent: 100 },
    { name: 'above the body', y: TOP - 30, percent: 100 },
  ])('the level at the $name is $percent', ({ y, percent }) => {
    expect(percentAtY(y, TOP, TRAVEL)).toBe(percent);
  });

  it.each([
    { percent: 0, db: FADER_FLOOR_DB, position: 0 },
    { percent: -5, db: FADER_FLOOR_DB, position: 0 },
    { percent: 1, db: -40, position: 0 },
    { percent: 10, db: -20, position: 0.5 },
    { percent: 100, db: 0, position: 1 },
  ])('$percent % is $db dB at $position', ({ percent, db, position }) => {
    expect(toDb(percent)).toBeCloseTo(db, 9);
    expect(faderPosition(percent)).toBeCloseTo(position, 9);
  });

  it('places 50 % near -6 dB at 0.85 of the travel', () => {
    expect(toDb(50)).toBeCloseTo(-6.02, 2);
    expect(faderPosition(50)).toBeCloseTo(0.85, 2);
  });

  it('turns every level from 1 to 100 into decibels and back unchanged', () => {
    for (let percent = 1; percent <= 100; percent += 1) {
      expect(toPercent(toDb(percent)), `${percent} %`).toBe(percent);
    }
  });

  it.each([
    { percent: 0, text: '−∞ dB' },
    { percent: -3, text: '−∞ dB' },
    { percent: 1, text: '-40 dB' },
    { percent: 10, text: '-20 dB' },
    { percent: 50, text: '-6 dB' },
    { percent: 94, text: '-1 dB' },
    ...[95, 96, 97, 98, 99, 100].map((percent) => ({ percent, text: '0 dB' })),
  ])('$percent % reads "$text"', ({ percent, text }) => {
    expect(dbReadout(percent)).toBe(text);
  });

  it('writes negative read-outs with the hyphen-minus, the minus sign only for silence', () => {
    for (let percent = 1; percent <= 100; percent += 1) {
      const text = dbReadout(percent);
      expect(text, `${percent} %`).not.toContain('\u2212');
      expect(text, `${percent} %`).toMatch(/^(0|-[1-9]\d*) dB$/);
    }
    expect(dbReadout(0)).toBe('\u2212\u221e dB');
  });
});
