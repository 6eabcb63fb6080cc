// The composer's numbers: the stored options and their clean-up, the presets, and the geometry of the
// picture (title bar, framed image, padding and ratio, shadow, gradient line, export size). No canvas here:
// draw.ts turns these into pixels.

export type BackdropKind = "solid" | "gradient" | "wallpaper" | "image" | "transparent";
export type ExportFormat = "png" | "jpeg";
export type ExportScale = 1 | 2;

export interface BackgroundSettings {
  kind: BackdropKind;
  solid: string;
  /** Preset index 0..9, or -1 once either colour was edited. */
  gradient: number;
  gradFrom: string;
  gradTo: string;
  /** Degrees 0..360, the CSS convention: 0 runs upwards, 90 to the right. */
  gradAngle: number;
  wallpaper: number;
  /** Backdrop margin around the framed image, in image pixels. */
  padding: number;
  /** Corner radius of the framed image, in image pixels. */
  radius: number;
  /** Width : height of the whole picture, or null to follow the image. */
  aspect: number | null;
  /** Shadow strength in percent; 0 is off. */
  shadow: number;
  chrome: boolean;
  format: ExportFormat;
  scale: ExportScale;
}

export const SETTINGS_KEY = "morvane.background.settings";

export const BACKDROP_KINDS: readonly { kind: BackdropKind; label: string }[] = [
  { kind: "solid", label: "Solid" },
  { kind: "gradient", label: "Gradient" },
  { kind: "wallpaper", label: "Wallpaper" },
  { kind: "image", label: "Image" },
  { kind: "transparent", label: "None" },
];

export const SOLID_SWATCHES = ["#FFFFFF", "#F5F5F7", "#1C1C1E", "#007AFF", "#34C759", "#FF9F0A", "#FF3B30", "#AF52DE"] as const;

export interface GradientPreset {
  from: string;
  to: string;
}

export const GRADIENT_PRESETS: readonly GradientPreset[] = [
  { from: "#FF512F", to: "#DD2476" },
  { from: "#4776E6", to: "#8E54E9" },
  { from: "#00C9FF", to: "#92FE9D" },
  { from: "#F857A6", to: "#FF5858" },
  { from: "#7F00FF", to: "#E100FF" },
  { from: "#11998E", to: "#38EF7D" },
  { from: "#FC466B", to: "#3F5EFB" },
  { from: "#FDBB2D", to: "#22C1C3" },
  { from: "#232526", to: "#414345" },
  { from: "#EE9CA7", to: "#FFDDE1" },
];

export interface WallpaperBlob {
  color: string;
  /** Centre as fractions of the picture's width and height. */
  x: number;
  y: number;
}

export interface Wallpaper {
  base: string;
  blobs: readonly [WallpaperBlob, WallpaperBlob];
}

export const WALLPAPERS: readonly Wallpaper[] = [
  { base: "#0F2027", blobs: [{ color: "#2C5364", x: 0.15, y: 0.2 }, { color: "#203A43", x: 0.85, y: 0.85 }] },
  { base: "#41295A", blobs: [{ color: "#7E5BEF", x: 0.8, y: 0.2 }, { color: "#2F0743", x: 0.15, y: 0.85 }] },
  { base: "#1A2980", blobs: [{ color: "#26D0CE", x: 0.85, y: 0.8 }, { color: "#3A1C71", x: 0.1, y: 0.15 }] },
  { base: "#3E5151", blobs: [{ color: "#DECBA4", x: 0.8, y: 0.2 }, { color: "#283048", x: 0.2, y: 0.85 }] },
  { base: "#0B486B", blobs: [{ color: "#F56217", x: 0.85, y: 0.2 }, { color: "#06002E", x: 0.15, y: 0.85 }] },
  { base: "#42275A", blobs: [{ color: "#C06C84", x: 0.8, y: 0.8 }, { color: "#355C7D", x: 0.2, y: 0.2 }] },
  { base: "#16222A", blobs: [{ color: "#3A6073", x: 0.8, y: 0.3 }, { color: "#16222A", x: 0.2, y: 0.85 }] },
  { base: "#FF6CAB", blobs: [{ color: "#7366FF", x: 0.85, y: 0.85 }, { color: "#FFB199", x: 0.15, y: 0.15 }] },
];

/** Blob opacity at the centre; it fades to 0 at the blob's radius. */
export const BLOB_ALPHA = 0.9;
export const BLOB_RADIUS_FACTOR = 0.85;

export const ASPECTS: readonly { label: string; value: number | null }[] = [
  { label: "Auto", value: null },
  { label: "1:1", value: 1 },
  { label: "4:3", value: 4 / 3 },
  { label: "16:9", value: 16 / 9 },
  { label: "9:16", value: 9 / 16 },
];

export const TITLE_BAR_FILL = "#ECECEE";
export const TITLE_BAR_LINE = "rgba(0,0,0,0.08)";
export const TITLE_BAR_BUTTONS = ["#FF5F57", "#FEBC2E", "#28C840"] as const;

/** Neither side of an export may be longer, whatever the scale asks. */
export const EXPORT_MAX_SIDE = 16384;
export const JPEG_QUALITY = 0.92;
/** Space kept free around the preview inside its area, in CSS pixels (both sides together). */
export const PREVIEW_MARGIN = 32;
export const PREVIEW_MAX_SCALE = 2;
export const CHECKER_PX = 20;

export const RANGES = {
  gradAngle: { min: 0, max: 360 },
  padding: { min: 0, max: 240 },
  radius: { min: 0, max: 48 },
  shadow: { min: 0, max: 100 },
  gradient: { min: 0, max: GRADIENT_PRESETS.length - 1 },
  wallpaper: { min: 0, max: WALLPAPERS.length - 1 },
} as const;

export const CUSTOM_GRADIENT = -1;

export const DEFAULT_SETTINGS: Readonly<BackgroundSettings> = Object.freeze({
  kind: "gradient",
  solid: "#007AFF",
  gradient: 0,
  gradFrom: GRADIENT_PRESETS[0].from,
  gradTo: GRADIENT_PRESETS[0].to,
  gradAngle: 135,
  wallpaper: 0,
  padding: 64,
  radius: 16,
  aspect: null,
  shadow: 45,
  chrome: false,
  format: "png",
  scale: 1,
});

// ---------- Clean-up of a stored object ----------

const HEX_COLOUR = /^#[0-9A-Fa-f]{6}$/;

export function isHexColour(value: unknown): value is string {
  return typeof value === "string" && HEX_COLOUR.test(value);
}

function intIn(value: unknown, min: number, max: number): value is number {
  return typeof value === "number" && Number.isInteger(value) && value >= min && value <= max;
}

function oneOf<T>(value: unknown, allowed: readonly T[]): value is T {
  return allowed.includes(value as T);
}

/** The canonical ratio a stored number stands for (4/3 survives JSON exactly, but be lenient), or undefined. */
function knownAspect(value: unknown): number | null | undefined {
  if (value === null) return null;
  if (typeof value !== "number") return undefined;
  const match = ASPECTS.find((a) => a.value !== null && Math.abs(a.value - value) < 1e-9);
  return match ? match.value : undefined;
}

/**
 * The options from what storage held: every member that is missing, of the wrong type or out of its range
 * takes its default, one key at a time, so one bad value never costs the others. A gradient index that is
 * no preset takes preset 0's colours, unless both colours were stored: those are then a custom gradient.
 */
export function cleanSettings(stored: unknown): BackgroundSettings {
  const s: Record<string, unknown> = typeof stored === "object" && stored !== null && !Array.isArray(stored) ? (stored as Record<string, unknown>) : {};
  const d = DEFAULT_SETTINGS;
  const from = isHexColour(s.gradFrom) ? s.gradFrom : undefined;
  const to = isHexColour(s.gradTo) ? s.gradTo : undefined;

  let gradient: number;
  if (intIn(s.gradient, RANGES.gradient.min, RANGES.gradient.max)) gradient = s.gradient;
  else if (from !== undefined && to !== undefined) gradient = CUSTOM_GRADIENT;
  else gradient = d.gradient;
  const preset = GRADIENT_PRESETS[gradient] ?? GRADIENT_PRESETS[0];

  const aspect = knownAspect(s.aspect);
  return {
    kind: oneOf(s.kind, BACKDROP_KINDS.map((k) => k.kind)) ? s.kind : d.kind,
    solid: isHexColour(s.solid) ? s.solid : d.solid,
    gradient,
    gradFrom: from ?? preset.from,
    gradTo: to ?? preset.to,
    gradAngle: intIn(s.gradAngle, RANGES.gradAngle.min, RANGES.gradAngle.max) ? s.gradAngle : d.gradAngle,
    wallpaper: intIn(s.wallpaper, RANGES.wallpaper.min, RANGES.wallpaper.max) ? s.wallpaper : d.wallpaper,
    padding: intIn(s.padding, RANGES.padding.min, RANGES.padding.max) ? s.padding : d.padding,
    radius: intIn(s.radius, RANGES.radius.min, RANGES.radius.max) ? s.radius : d.radius,
    aspect: aspect === undefined ? d.aspect : aspect,
    shadow: intIn(s.shadow, RANGES.shadow.min, RANGES.shadow.max) ? s.shadow : d.shadow,
    chrome: typeof s.chrome === "boolean" ? s.chrome : d.chrome,
    format: oneOf(s.format, ["png", "jpeg"] as const) ? s.format : d.format,
    scale: oneOf(s.scale, [1, 2] as const) ? s.scale : d.scale,
  };
}

/** The wallpaper of an index; an index that names none draws the first. */
export function wallpaperAt(index: number): Wallpaper {
  return WALLPAPERS[index] ?? WALLPAPERS[0];
}

// ---------- Geometry ----------

export interface Size {
  width: number;
  height: number;
}

export interface Point {
  x: number;
  y: number;
}

/** Height of the window title bar drawn on top of the image, 0 without one. */
export function titleBarHeight(imageWidth: number, chrome: boolean): number {
  return chrome ? Math.round(Math.min(48, Math.max(28, imageWidth * 0.02))) : 0;
}

export interface TitleBarButton {
  color: string;
  x: number;
  y: number;
  radius: number;
}

/** The three buttons of a title bar of that height, centred on its middle row. */
export function titleBarButtons(bar: number): TitleBarButton[] {
  const radius = Math.max(4, bar * 0.16);
  return TITLE_BAR_BUTTONS.map((color, i) => ({ color, x: bar * 0.7 + i * (radius * 3.2), y: bar / 2, radius }));
}

/** The framed image: the capture with its title bar, each side at least 1. */
export function framedSize(image: Size, bar: number): Size {
  return { width: Math.max(1, image.width), height: Math.max(1, image.height + bar) };
}

/** The clip's corner radius: never more than half of either side. */
export function cornerRadius(radius: number, framed: Size): number {
  return Math.max(0, Math.min(radius, framed.width / 2, framed.height / 2));
}

/** Size of the whole picture in its own units (image pixels): framed image, padding, then the ratio. */
export function pictureSize(framed: Size, padding: number, aspect: number | null): Size {
  let width = framed.width + 2 * padding;
  let height = framed.height + 2 * padding;
  if (aspect !== null && aspect > 0) {
    if (width / height < aspect) width = Math.round(height * aspect);
    else height = Math.round(width / aspect);
  }
  return { width, height };
}

/**
 * Top-left corner of the framed image, centred in the picture. Whole pixels: a half-pixel position would
 * resample every pixel of the capture and blur it.
 */
export function framedOffset(picture: Size, framed: Size): Point {
  return { x: Math.round((picture.width - framed.width) / 2), y: Math.round((picture.height - framed.height) / 2) };
}

export interface Shadow {
  color: string;
  blur: number;
  offsetY: number;
}

/** The framed image's shadow in picture units, or null when there is none (no padding or strength 0). */
export function shadowFor(padding: number, strength: number): Shadow | null {
  if (padding <= 0 || strength <= 0) return null;
  return {
    color: `rgba(0,0,0,${((strength / 100) * 0.6).toFixed(3)})`,
    blur: Math.min(60, 16 + padding * 0.3),
    offsetY: Math.min(24, 6 + padding * 0.12),
  };
}

/**
 * The shadow for a canvas drawn at factor f. Canvas shadows ignore the context's transform, so blur and
 * offset are scaled here, or the preview and the exports would each show a different shadow.
 */
export function scaledShadow(shadow: Shadow, f: number): Shadow {
  return { color: shadow.color, blur: shadow.blur * f, offsetY: shadow.offsetY * f };
}

export interface Line {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

/** The gradient line through the picture's centre, long enough that both ends touch a corner (as in CSS). */
export function gradientLine(angleDeg: number, size: Size): Line {
  const t = ((angleDeg - 90) * Math.PI) / 180;
  const dx = Math.cos(t);
  const dy = Math.sin(t);
  const half = (Math.abs(dx) * size.width + Math.abs(dy) * size.height) / 2;
  const cx = size.width / 2;
  const cy = size.height / 2;
  return { x0: cx - dx * half, y0: cy - dy * half, x1: cx + dx * half, y1: cy + dy * half };
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The user's picture scaled to cover the whole picture, centred. */
export function coverRect(source: Size, target: Size): Rect {
  const k = Math.max(target.width / source.width, target.height / source.height);
  const width = source.width * k;
  const height = source.height * k;
  return { x: (target.width - width) / 2, y: (target.height - height) / 2, width, height };
}

/** Canvas size of the picture drawn at factor f. */
export function canvasSize(picture: Size, f: number): Size {
  return { width: Math.max(1, Math.round(picture.width * f)), height: Math.max(1, Math.round(picture.height * f)) };
}

/** The factor an export at scale k is drawn at: k, or less when the longer side would pass the limit. */
export function exportFactor(picture: Size, k: number): number {
  const longer = Math.max(picture.width, picture.height);
  return longer * k > EXPORT_MAX_SIDE ? EXPORT_MAX_SIDE / longer : k;
}

/** The preview's factor in its area: fit with the margin, never above 2; 0 when nothing fits. */
export function previewScale(area: Size, picture: Size): number {
  const s = Math.min((area.width - PREVIEW_MARGIN) / picture.width, (area.height - PREVIEW_MARGIN) / picture.height, PREVIEW_MAX_SCALE);
  return Number.isFinite(s) && s > 0 ? s : 0;
}

/** "Auto-Balance": the padding in proportion to the image's smaller side, kept within the slider's range. */
export function balancedPadding(image: Size): number {
  const padding = Math.round(Math.min(image.width, image.height) * 0.08);
  return Math.min(RANGES.padding.max, Math.max(RANGES.padding.min, padding));
}

// ---------- Colours and export data ----------

/** "#RRGGBB" at an opacity, as a canvas colour text. */
export function withAlpha(hex: string, alpha: number): string {
  const n = parseInt(hex.slice(1), 16);
  return `rgba(${(n >> 16) & 255},${(n >> 8) & 255},${n & 255},${alpha})`;
}

export const MIME: Record<ExportFormat, string> = { png: "image/png", jpeg: "image/jpeg" };
export const EXTENSION: Record<ExportFormat, string> = { png: "png", jpeg: "jpg" };

/** The toast after a save: the format's extension in capitals ("PNG saved", "JPG saved"). */
export function savedToast(format: ExportFormat): string {
  return `${EXTENSION[format].toUpperCase()} saved`;
}

/** The save dialog's one filter for a format. */
export function saveFilter(format: ExportFormat): { name: string; extensions: string[] } {
  return format === "jpeg" ? { name: "JPEG", extensions: ["jpg", "jpeg"] } : { name: "PNG", extensions: ["png"] };
}

/**
 * The base64 part of a canvas's data URL. A canvas the browser could not allocate or encode answers
 * "data:," (or another type than asked): that is a failure, never an empty file.
 */
export function base64OfDataUrl(url: string, mime: string): string {
  const prefix = `data:${mime};base64,`;
  if (!url.startsWith(prefix) || url.length === prefix.length) {
    throw new Error(`the picture could not be encoded as ${mime} (the canvas may be too large for this browser)`);
  }
  return url.slice(prefix.length);
}
