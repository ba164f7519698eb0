// OKLCH colours as the stylesheet writes them, and the one conversion the palette
// builder needs: whether a colour can be shown on an sRGB screen.
export interface Oklch {
  l: number; // lightness, 0..1
  c: number; // chroma
  h: number; // hue in degrees
}

const OKLCH = /^oklch\(\s*([\d.]+)(%?)\s+([\d.]+)\s+([\d.]+)\s*\)$/;

// Reads "oklch(0.76 0.177 59)" and "oklch(76% .177 59)" alike; undefined for any
// other text.
export function parseOklch(text: string): Oklch | undefined {
  const match = OKLCH.exec(text.trim());
  if (!match) return undefined;
  const l = Number(match[1]) / (match[2] ? 100 : 1);
  return { l, c: Number(match[3]), h: Number(match[4]) };
}

const trim = (value: number, digits: number) => String(Number(value.toFixed(digits)));

export function formatOklch({ l, c, h }: Oklch): string {
  return `oklch(${trim(l * 100, 1)}% ${trim(c, 3)} ${trim(((h % 360) + 360) % 360, 1)})`;
}

// Linear sRGB of an OKLCH colour (Björn Ottosson's OKLab matrices).
function linearSrgb({ l, c, h }: Oklch): [number, number, number] {
  const a = c * Math.cos((h * Math.PI) / 180);
  const b = c * Math.sin((h * Math.PI) / 180);
  const l_ = (l + 0.3963377774 * a + 0.2158037573 * b) ** 3;
  const m_ = (l - 0.1055613458 * a - 0.0638541728 * b) ** 3;
  const s_ = (l - 0.0894841775 * a - 1.291485548 * b) ** 3;
  return [
    4.0767416621 * l_ - 3.3077115913 * m_ + 0.2309699292 * s_,
    -1.2684380046 * l_ + 2.6097574011 * m_ - 0.3413193965 * s_,
    -0.0041960863 * l_ - 0.7034186147 * m_ + 1.707614701 * s_,
  ];
}

const EPSILON = 1e-4;

export function inSrgb(colour: Oklch): boolean {
  return linearSrgb(colour).every((channel) => channel >= -EPSILON && channel <= 1 + EPSILON);
}

// The same lightness and hue with the largest chroma up to the given one that an
// sRGB screen can show, so that no shade is clipped into another hue.
export function fitToSrgb(colour: Oklch): Oklch {
  if (inSrgb(colour)) return colour;
  let low = 0;
  let high = colour.c;
  while (high - low > 0.0005) {
    const mid = (low + high) / 2;
    if (inSrgb({ ...colour, c: mid })) low = mid;
    else high = mid;
  }
  return { ...colour, c: low };
}
