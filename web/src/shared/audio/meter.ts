// The level meter's scale: linear full-scale amplitude to a fraction of the bar, -54 dBFS to 0 dBFS.

export interface Level {
  rms: number;
  peak: number;
}

export const SILENCE: Level = { rms: 0, peak: 0 };
const FLOOR_DB = 54;

export function levelFraction(value: number): number {
  if (!(value > 0.0005)) return 0;
  const db = 20 * Math.log10(value);
  return Math.min(1, Math.max(0, (db + FLOOR_DB) / FLOOR_DB));
}

export type SegmentState = "lit" | "peak" | "off";

export interface Segment {
  state: SegmentState;
  color: string;
}

export function segmentColor(index: number, count: number): string {
  const position = count > 1 ? index / (count - 1) : 0;
  return position > 0.9 ? "#FF3B30" : position > 0.72 ? "#FF9F0A" : "#34C759";
}

/** Each segment lit by the rms bar, marked as the peak hold, or off; a disabled meter shows nothing. */
export function meterSegments(level: Level, count: number, enabled: boolean): Segment[] {
  const rms = enabled ? levelFraction(level.rms) : 0;
  const peak = enabled ? levelFraction(level.peak) : 0;
  const lit = Math.round(rms * count);
  const peakIndex = peak > 0 ? Math.min(count - 1, Math.floor(peak * count)) : -1;
  return Array.from({ length: count }, (_, i) => ({
    state: i < lit ? "lit" : i === peakIndex ? "peak" : "off",
    color: segmentColor(i, count),
  }));
}
