export { trapFocus, focusableIn } from './trap.ts';
