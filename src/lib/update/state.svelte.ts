// The update state that the bottom bar's update control shows.
export type UpdatePhase = 'idle' | 'checking' | 'available' | 'current' | 'error' | 'downloading';

export const update = $state({
  state: 'idle' as UpdatePhase,
  // From the last successful check; empty before.
  current: '',
  latest: '',
  url: '',
  sha256: '',
});
