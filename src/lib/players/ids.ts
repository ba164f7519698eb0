// Random ids of cards (version-4 UUID texts) and of saved locations. Made from
// getRandomValues, which the web view offers whether or not it counts the page's
// origin as secure (randomUUID needs a secure one).

function randomBytes(count: number): Uint8Array {
  return crypto.getRandomValues(new Uint8Array(count));
}

export function randomUuid(): string {
  const bytes = randomBytes(16);
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
  const groups = [hex.slice(0, 8), hex.slice(8, 12), hex.slice(12, 16), hex.slice(16, 20)];
  return [...groups, hex.slice(20)].join('-');
}

// "loc-", the wall-clock time in ms in base 36, "-" and five random base-36 digits.
export function locationId(): string {
  const digits = Array.from(randomBytes(5), (byte) => (byte % 36).toString(36)).join('');
  return `loc-${Date.now().toString(36)}-${digits}`;
}
