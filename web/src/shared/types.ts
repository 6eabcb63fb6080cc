// The JSON records that commands take and answer.

/** A rectangle in device pixels, relative to its monitor. */
export interface DeviceRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export type CaptureKind = "area" | "window" | "fullscreen" | "scroll" | "gif" | "video";

export interface CaptureRecord {
  path: string;
  width: number;
  height: number;
  /** RFC 3339 text in local time. */
  createdAt: string;
  kind: CaptureKind;
}

export interface LastCapture extends CaptureRecord {
  /** "data:image/png;base64,…" of the thumbnail. */
  thumbDataUrl: string;
}

export interface MonitorInfo {
  id: number;
  x: number;
  y: number;
  width: number;
  height: number;
  scaleFactor: number;
  isPrimary: boolean;
}

export interface WindowInfo {
  id: number;
  title: string;
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface CaptureSessionView {
  monitors: MonitorInfo[];
  windows: WindowInfo[];
  mode: "area" | "window" | "ocr" | "gif" | "video" | "scroll";
}

export interface HistoryEntry {
  id: number;
  captureType: string;
  path: string;
  thumbPath: string | null;
  width: number;
  height: number;
  createdAt: string;
  tags: string;
}

export interface HistoryFilter {
  captureType?: string | null;
  from?: string | null;
  to?: string | null;
}

export interface HistoryStorage {
  bytes: number;
  count: number;
}

export interface QaoConfig {
  durationMs: number;
  position: string;
}

export interface AudioDevice {
  id: string;
  name: string;
}

export interface GifOptions {
  fps: number;
  cursor: boolean;
  delayMs: number;
  scalePct: number;
}

/** The page's record of video choices; the command receives `cursor` as "captureCursor". */
export interface VideoRecordOptions {
  fps: number;
  cursor: boolean;
  delayMs: number;
  scalePct: number;
  container: string;
  codec: string;
  bitrateKbps: number;
  crf: number;
  micEnabled?: boolean;
  systemEnabled?: boolean;
  micDevice?: string | null;
  captureMode?: string | null;
  windowId?: number | null;
}
