// Whether the mixer row is shown; saved with the appearance.
export const mixer = $state({ open: false });
