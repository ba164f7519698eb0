// Remote protocols address cards by number: card n is the n-th from the left.
import { cards, type Card } from '../players/cards.svelte.ts';

export function cardByNumber(n: number): Card | undefined {
  return Number.isInteger(n) && n >= 1 ? cards[n - 1] : undefined;
}
