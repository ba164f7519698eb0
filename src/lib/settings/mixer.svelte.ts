// Whether the mixer row is shown; saved with the appearance.
export const mixer = $state({ open: false });

// The mixer row's height while it is shown; it takes no height otherwise.
export const MIXER_ROW_HEIGHT_PX = 240;
