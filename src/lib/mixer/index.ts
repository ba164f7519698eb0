// The mixer's level maths.
export {
  FADER_FLOOR_DB,
  FADER_MARGIN_PX,
  toDb,
  toPercent,
  faderPosition,
  percentAtY,
  dbReadout,
} from './scale.ts';
