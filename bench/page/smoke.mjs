// TAVORI_BENCH_SMOKE=1 (the test suite's benchmark stage): one short round that shows
// the benchmark still runs to its end; its figures are not readings.
export const SMOKE = process.env.TAVORI_BENCH_SMOKE === '1';

// A duration or count of the benchmark: the full one, or the smoke round's.
export const fullOrSmoke = (full, smoke) => (SMOKE ? smoke : full);
