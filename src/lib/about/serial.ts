// The machine serial as About shows it: groups of four from the left joined by
// "-", the last group possibly shorter; four characters or fewer are one group, as
// they are.
export const SERIAL_PLACEHOLDER = '—';

export function groupSerial(serial: string): string {
  const characters = Array.from(serial);
  const groups: string[] = [];
  for (let at = 0; at < characters.length; at += 4) {
    groups.push(characters.slice(at, at + 4).join(''));
  }
  return groups.join('-');
}
