// The value of a typed number field when it holds a whole number within [min, max];
// otherwise undefined (an empty field, a fraction, a value out of range).
export function wholeNumberIn(text: string, min: number, max: number): number | undefined {
  if (text.trim() === '') return undefined;
  const value = Number(text);
  return Number.isInteger(value) && value >= min && value <= max ? value : undefined;
}
