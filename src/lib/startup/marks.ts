// Marks on the page's performance timeline for each phase before the window is
// shown, read by the start-up benchmark: the script starting to run (when it asks
// for the window), its modules evaluated, and the splash mounted.
export const MARKS = {
  evaluating: 'tavori:evaluating',
  evaluated: 'tavori:evaluated',
  mounted: 'tavori:mounted',
} as const;

export function markPhase(name: (typeof MARKS)[keyof typeof MARKS]): void {
  performance.mark(name);
}
