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
// The artwork cache keeps at most this many keys and this much image text (data:
// URIs, up to 16 MiB each), evicting the least recently read keys that no card's
// status names.
export const ARTWORK_CACHE_MAX_ENTRIES = 200;
export const ARTWORK_CACHE_MAX_BYTES = 64 * 1024 * 1024;
// A key that gave no picture is asked again on a later sight after this back-off,
// doubled after each further miss up to the longest.
export const ARTWORK_RETRY_FIRST_MS = 30_000;
export const ARTWORK_RETRY_LONGEST_MS = 600_000;
