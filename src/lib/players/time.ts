// Track times as the cards show them: m:ss, or h:mm:ss from an hour on.

const twoDigits = (value: number) => String(value).padStart(2, '0');

// The empty text for anything under a second, so an unknown length shows nothing.
export function formatDuration(ms: number | undefined): string {
  const seconds = Math.max(0, Math.floor((ms ?? 0) / 1000));
  if (!(seconds > 0)) return '';
  const sec = seconds % 60;
  const min = Math.floor(seconds / 60) % 60;
  const hours = Math.floor(seconds / 3600);
  if (hours > 0) return `${hours}:${twoDigits(min)}:${twoDigits(sec)}`;
  return `${min}:${twoDigits(sec)}`;
}

export function formatPosition(ms: number | undefined): string {
  return formatDuration(ms) || '0:00';
}
