// The colour of the picker window: read from the page's "hex" parameter and written in three notations.

export interface Rgb {
  r: number;
  g: number;
  b: number;
}

export interface Hsl {
  /** Degrees, 0 to 360. */
  h: number;
  /** Percent. */
  s: number;
  /** Percent. */
  l: number;
}

export interface ColourRow {
  label: "HEX" | "RGB" | "HSL";
  value: string;
}

/** The "hex" parameter of the page address; a missing one is black. */
export function hexParameter(search: string): string {
  return new URLSearchParams(search).get("hex") ?? "000000";
}

/**
 * The six digits the components are read from: every character that is no hexadecimal digit is dropped,
 * the rest padded on the left with "0" and cut to its first six.
 */
export function sixDigits(hex: string): string {
  return hex.replace(/[^0-9a-fA-F]/g, "").padStart(6, "0").slice(0, 6).toLowerCase();
}

export function rgbOf(hex: string): Rgb {
  const n = parseInt(sixDigits(hex), 16);
  return { r: (n >> 16) & 0xff, g: (n >> 8) & 0xff, b: n & 0xff };
}

// round(p / q) with halves rounding up, for p >= 0 and q > 0. Whole numbers keep exact halves exact, where
// channel fractions over 255 in floating point can land a hair below one (7.5 degrees read as 7.4999…).
function roundRatio(p: number, q: number): number {
  return Math.floor((2 * p + q) / (2 * q));
}

/** Hue, saturation and lightness of 8-bit channels, each rounded to a whole number. */
export function hslOf({ r, g, b }: Rgb): Hsl {
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const sum = max + min;
  const d = max - min;
  const l = roundRatio(100 * sum, 2 * 255);
  if (d === 0) return { h: 0, s: 0, l };
  // Lightness above one half: d / (2 - max - min), in channel units 255 * 2 - sum.
  const s = roundRatio(100 * d, sum > 255 ? 2 * 255 - sum : sum);
  // Sixths of the circle as in the usual formula, times 60 degrees; ties go to red, then green.
  let degrees: number;
  if (max === r) degrees = 60 * (g - b) + (g < b ? 360 * d : 0);
  else if (max === g) degrees = 60 * (b - r) + 120 * d;
  else degrees = 60 * (r - g) + 240 * d;
  return { h: roundRatio(degrees, d), s, l };
}

/** The rows in the order they are shown: HEX echoes the parameter, RGB and HSL follow the six digits. */
export function colourRows(hex: string): ColourRow[] {
  const rgb = rgbOf(hex);
  const hsl = hslOf(rgb);
  return [
    { label: "HEX", value: `#${hex.toLowerCase()}` },
    { label: "RGB", value: `rgb(${rgb.r}, ${rgb.g}, ${rgb.b})` },
    { label: "HSL", value: `hsl(${hsl.h}, ${hsl.s}%, ${hsl.l}%)` },
  ];
}

/** The CSS colour of the swatches. */
export function swatchColour(hex: string): string {
  return `#${sixDigits(hex)}`;
}
