// The recording choices of the GIF and video panels, stored on every change.
import { mergePrefs, setPref } from "../../shared/prefs";
import type { GifOptions, VideoRecordOptions } from "../../shared/types";

export const GIF_OPTIONS_KEY = "morvane.gifRecordOptions";
export const VIDEO_OPTIONS_KEY = "morvane.videoRecordOptions";

export const GIF_DEFAULTS: GifOptions = { fps: 10, cursor: true, delayMs: 0, scalePct: 100 };

export type VideoOptions = Required<VideoRecordOptions>;

export const VIDEO_DEFAULTS: VideoOptions = {
  fps: 30,
  cursor: true,
  delayMs: 0,
  scalePct: 100,
  container: "mkv",
  codec: "auto",
  bitrateKbps: 0,
  crf: 23,
  micEnabled: false,
  systemEnabled: true,
  micDevice: null,
  captureMode: "region",
  windowId: null,
};

export const loadGifOptions = (): GifOptions => mergePrefs(GIF_OPTIONS_KEY, GIF_DEFAULTS);
export const loadVideoOptions = (): VideoOptions => mergePrefs(VIDEO_OPTIONS_KEY, VIDEO_DEFAULTS);
export const storeGifOptions = (options: GifOptions) => setPref(GIF_OPTIONS_KEY, options);
export const storeVideoOptions = (options: VideoOptions) => setPref(VIDEO_OPTIONS_KEY, options);

// The GIF panel's frame rates and what it says of them; the recorder itself takes up to 30 (gif.hpp).
export const GIF_FPS = [5, 10, 15, 20];
export const GIF_FPS_TIP = "Frame rate — 10–15 fps recommended (higher is smoother but makes a much larger file)";
export const VIDEO_FPS = [15, 24, 30, 60];
export const DELAYS_MS = [0, 3000, 5000];
export const SCALES_PCT = [100, 75, 50];
export const QUALITIES = [
  { label: "High", crf: 18 },
  { label: "Medium", crf: 23 },
  { label: "Low", crf: 28 },
];
export const CODECS = [
  { label: "Auto", codec: "auto" },
  { label: "H.264", codec: "x264" },
  { label: "H.265", codec: "x265" },
];

/** The value after the current one in a cycle; an unknown value starts the cycle again. */
export function nextInCycle(values: readonly number[], current: number): number {
  return values[(values.indexOf(current) + 1) % values.length];
}

/** The bitrate field: max(0, round(value)); blank or not a number is 0. */
export function parseBitrate(text: string): number {
  const n = Number(text);
  return text.trim() === "" || !Number.isFinite(n) ? 0 : Math.max(0, Math.round(n));
}

/** True when any of the three values the audio monitor depends on differ. */
export function audioInputsChanged(a: VideoOptions, b: VideoOptions): boolean {
  return a.micEnabled !== b.micEnabled || a.systemEnabled !== b.systemEnabled || a.micDevice !== b.micDevice;
}
