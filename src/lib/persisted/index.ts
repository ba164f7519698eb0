// A choice kept as a text in the web view's local storage under one key, for the
// next start's first paint: read back only when it is still a valid choice; without
// local storage (or when it refuses), nothing is kept and nothing is read.
export interface Persisted<T extends string> {
  read(): T | undefined;
  write(value: T): void;
}

export function persisted<T extends string>(
  key: string,
  isValid: (value: unknown) => value is T,
): Persisted<T> {
  return {
    read() {
      try {
        const stored = localStorage.getItem(key);
        return isValid(stored) ? stored : undefined;
      } catch {
        return undefined;
      }
    },
    write(value) {
      try {
        localStorage.setItem(key, value);
      } catch {
        // Not kept: the next start paints in the shell's defaults.
      }
    },
  };
}
