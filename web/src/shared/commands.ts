// One wrapper per command a page calls. Each sends the command's arguments under their JSON keys and
// returns the reply; a rejection is the native error text.
import { invoke } from "../shell";
import type {
  AudioDevice,
  CaptureRecord,
  CaptureSessionView,
  DeviceRect,
  GifOptions,
  HistoryEntry,
  HistoryFilter,
  HistoryStorage,
  LastCapture,
  QaoConfig,
  VideoRecordOptions,
} from "./types";

export type * from "./types";

// Application core
export const openSettings = () => invoke<null>("open_settings");
export const getQaoConfig = () => invoke<QaoConfig>("get_qao_config");
/** Registers the shortcuts of the settings file again; answers the accelerators that failed. */
export const applyShortcuts = () => invoke<string[]>("apply_shortcuts");

// Audio
export const startAudioMonitor = (mic: boolean, system: boolean, micDevice: string | null) =>
  invoke<null>("start_audio_monitor", { mic, system, micDevice });
export const stopAudioMonitor = () => invoke<null>("stop_audio_monitor");
export const listAudioDevices = () => invoke<AudioDevice[]>("list_audio_devices");

// File actions on captures
export const pinCapture = (path: string) => invoke<null>("pin_capture", { path });
export const openAnnotate = (path: string) => invoke<null>("open_annotate", { path });
export const revealCapture = (path: string) => invoke<null>("reveal_capture", { path });
export const deleteCapture = (path: string) => invoke<null>("delete_capture", { path });
export const saveCaptureAs = (src: string, dest: string) => invoke<null>("save_capture_as", { src, dest });
export const copyCapture = (path: string) => invoke<null>("copy_capture", { path });
export const openBackground = (path: string) => invoke<null>("open_background", { path });
export const openCapture = (path: string) => invoke<null>("open_capture", { path });

// Capture sessions and stills
export const getLastCapture = () => invoke<LastCapture>("get_last_capture");
export const pickColor = (hex: string) => invoke<null>("pick_color", { hex });
export const cancelCapture = () => invoke<null>("cancel_capture");
export const completeAreaCapture = (monitorId: number, rect: DeviceRect) =>
  invoke<CaptureRecord>("complete_area_capture", { monitorId, rect });
/** The monitor shot's RGBA pixels through the bridge (an overlay handed them in shared memory reads them there). */
export const getCaptureBitmap = (monitorId: number) => invoke<ArrayBuffer>("get_capture_bitmap", { monitorId });
export const getCaptureSession = () => invoke<CaptureSessionView>("get_capture_session");
export const startFullscreenCapture = () => invoke<CaptureRecord>("start_fullscreen_capture");
export const startAreaCapture = () => invoke<null>("start_area_capture");

// Video
export const completeVideoCapture = (monitorId: number, rect: DeviceRect, options: VideoRecordOptions) =>
  invoke<null>("complete_video_capture", {
    monitorId,
    rect,
    opts: {
      fps: options.fps,
      captureCursor: options.cursor,
      delayMs: options.delayMs,
      scalePct: options.scalePct,
      container: options.container,
      codec: options.codec,
      bitrateKbps: options.bitrateKbps,
      crf: options.crf,
      micEnabled: options.micEnabled,
      systemEnabled: options.systemEnabled,
      micDevice: options.micDevice,
      captureMode: options.captureMode,
      windowId: options.windowId,
    },
  });
export const startVideoCapture = () => invoke<null>("start_video_capture");
export const stopVideoRecording = (save: boolean) => invoke<null>("stop_video_recording", { save });

// Scrolling capture
export const stopScrollCapture = (save: boolean) => invoke<null>("stop_scroll_capture", { save });
export const completeScrollCapture = (monitorId: number, rect: DeviceRect) =>
  invoke<null>("complete_scroll_capture", { monitorId, rect });
export const startScrollCapture = () => invoke<null>("start_scroll_capture");

// GIF
export const stopGifRecording = (save: boolean) => invoke<null>("stop_gif_recording", { save });
export const completeGifCapture = (monitorId: number, rect: DeviceRect, options: GifOptions) =>
  invoke<null>("complete_gif_capture", {
    monitorId,
    rect,
    fps: options.fps,
    cursor: options.cursor,
    delayMs: options.delayMs,
    scalePct: options.scalePct,
  });
export const startGifCapture = () => invoke<null>("start_gif_capture");

// OCR
/** The pending crop as a PNG data URL. */
export const getOcrImage = () => invoke<string>("get_ocr_image");
export const completeOcrCapture = (monitorId: number, rect: DeviceRect) =>
  invoke<null>("complete_ocr_capture", { monitorId, rect });
export const startOcrCapture = () => invoke<null>("start_ocr_capture");

// History
export const historyStorage = () => invoke<HistoryStorage>("history_storage");
export const historyClear = () => invoke<null>("history_clear");
export const historyDeleteMany = (ids: number[]) => invoke<null>("history_delete_many", { ids });
export const historyDelete = (id: number) => invoke<null>("history_delete", { id });
export const historyList = (filter: HistoryFilter = {}) =>
  invoke<HistoryEntry[]>("history_list", {
    captureType: filter.captureType ?? null,
    from: filter.from ?? null,
    to: filter.to ?? null,
  });

// Editor data
export const copyImageB64 = (dataB64: string) => invoke<null>("copy_image_b64", { dataB64 });
/** The project file's text, or null when the capture has none. */
export const readProject = (capturePath: string) => invoke<string | null>("read_project", { capturePath });
export const saveProject = (capturePath: string, dataB64: string) =>
  invoke<null>("save_project", { capturePath, dataB64 });
export const overwriteCapture = (path: string, dataB64: string) =>
  invoke<null>("overwrite_capture", { path, dataB64 });
export const saveBinaryFile = (dest: string, dataB64: string) => invoke<null>("save_binary_file", { dest, dataB64 });
/** "data:image/png;base64,…" of the file's bytes. */
export const readImageDataUrl = (path: string) => invoke<string>("read_image_data_url", { path });
