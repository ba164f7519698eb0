// The limits and timings of the card store.

// The card count is 1..99; stored card entries after the 99th are not read.
export const MAX_CARDS = 99;
// Tick of the clock that moves a playing position between reports.
export const CLOCK_TICK_MS = 250;
// Consecutive offline reports before a card that shows a status turns offline.
export const OFFLINE_AFTER_MISSES = 2;
// Largest backward step of a playing position that is smoothed away.
export const POSITION_BACKSTEP_TOLERANCE_MS = 1500;
// How long a level the user set wins over reports that still carry another.
export const LOCAL_VOLUME_HOLD_MS = 1600;
// Per card, at most one volume write per this window.
export const VOLUME_THROTTLE_MS = 120;
// Artwork requests running at once.
export const ARTWORK_MAX_IN_FLIGHT = 4;
