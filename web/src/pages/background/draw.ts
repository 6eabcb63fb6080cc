// The composer's drawing on a 2-D canvas: the framed image (rounded clip, title bar, the capture) and the
// whole picture (backdrop, then the framed image with its shadow) at any factor. The preview and every
// export go through renderPicture, so what is shown is what is written.
import {
  canvasSize,
  coverRect,
  framedOffset,
  gradientLine,
  scaledShadow,
  shadowFor,
  TITLE_BAR_FILL,
  TITLE_BAR_LINE,
  titleBarButtons,
  titleBarHeight,
  wallpaperAt,
  withAlpha,
  BLOB_ALPHA,
  BLOB_RADIUS_FACTOR,
  cornerRadius,
  framedSize,
  pictureSize,
  MIME,
  JPEG_QUALITY,
  base64OfDataUrl,
  exportFactor,
  type BackgroundSettings,
  type ExportFormat,
  type Size,
} from "./compose";

/** A picture that has finished loading: the capture or the user's backdrop picture. */
export type LoadedImage = HTMLImageElement | HTMLCanvasElement | ImageBitmap;

/** A loaded picture's size in its own pixels. */
export function imageSize(image: LoadedImage): Size {
  return image instanceof HTMLImageElement
    ? { width: image.naturalWidth, height: image.naturalHeight }
    : { width: image.width, height: image.height };
}

function context(canvas: HTMLCanvasElement): CanvasRenderingContext2D {
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("the browser gave no 2-D canvas context");
  return ctx;
}

/** A rounded rectangle out of four corner arcs. */
function roundedRect(ctx: CanvasRenderingContext2D, width: number, height: number, r: number) {
  ctx.beginPath();
  ctx.moveTo(r, 0);
  ctx.lineTo(width - r, 0);
  ctx.arc(width - r, r, r, -Math.PI / 2, 0);
  ctx.lineTo(width, height - r);
  ctx.arc(width - r, height - r, r, 0, Math.PI / 2);
  ctx.lineTo(r, height);
  ctx.arc(r, height - r, r, Math.PI / 2, Math.PI);
  ctx.lineTo(0, r);
  ctx.arc(r, r, r, Math.PI, (3 * Math.PI) / 2);
  ctx.closePath();
}

/** The capture with rounded corners and, with "chrome", a window title bar above it: one canvas. */
export function drawFramedImage(image: LoadedImage, radius: number, chrome: boolean): HTMLCanvasElement {
  const size = imageSize(image);
  const bar = titleBarHeight(size.width, chrome);
  const framed = framedSize(size, bar);
  const canvas = document.createElement("canvas");
  canvas.width = framed.width;
  canvas.height = framed.height;
  const ctx = context(canvas);
  roundedRect(ctx, framed.width, framed.height, cornerRadius(radius, framed));
  ctx.clip();
  if (bar > 0) {
    ctx.fillStyle = TITLE_BAR_FILL;
    ctx.fillRect(0, 0, framed.width, bar);
    ctx.fillStyle = TITLE_BAR_LINE;
    ctx.fillRect(0, bar - 1, framed.width, 1);
    for (const button of titleBarButtons(bar)) {
      ctx.beginPath();
      ctx.arc(button.x, button.y, button.radius, 0, Math.PI * 2);
      ctx.fillStyle = button.color;
      ctx.fill();
    }
  }
  ctx.drawImage(image, 0, bar);
  return canvas;
}

/** The picture's size for a framed image under the options. */
export function pictureOf(framed: Size, settings: BackgroundSettings): Size {
  return pictureSize(framed, settings.padding, settings.aspect);
}

function drawBackdrop(ctx: CanvasRenderingContext2D, settings: BackgroundSettings, picture: Size, backdrop: LoadedImage | null) {
  const { width, height } = picture;
  switch (settings.kind) {
    case "solid":
      ctx.fillStyle = settings.solid;
      ctx.fillRect(0, 0, width, height);
      return;
    case "gradient": {
      const line = gradientLine(settings.gradAngle, picture);
      const gradient = ctx.createLinearGradient(line.x0, line.y0, line.x1, line.y1);
      gradient.addColorStop(0, settings.gradFrom);
      gradient.addColorStop(1, settings.gradTo);
      ctx.fillStyle = gradient;
      ctx.fillRect(0, 0, width, height);
      return;
    }
    case "wallpaper": {
      const wallpaper = wallpaperAt(settings.wallpaper);
      ctx.fillStyle = wallpaper.base;
      ctx.fillRect(0, 0, width, height);
      const radius = Math.max(width, height) * BLOB_RADIUS_FACTOR;
      for (const blob of wallpaper.blobs) {
        const cx = blob.x * width;
        const cy = blob.y * height;
        const gradient = ctx.createRadialGradient(cx, cy, 0, cx, cy, radius);
        gradient.addColorStop(0, withAlpha(blob.color, BLOB_ALPHA));
        gradient.addColorStop(1, withAlpha(blob.color, 0));
        ctx.fillStyle = gradient;
        ctx.fillRect(0, 0, width, height);
      }
      return;
    }
    case "image": {
      if (!backdrop) return;
      const at = coverRect(imageSize(backdrop), picture);
      ctx.drawImage(backdrop, at.x, at.y, at.width, at.height);
      return;
    }
    case "transparent":
      return;
  }
}

/**
 * Draws the whole picture into the canvas at factor f (the picture is laid out in its own units, image
 * pixels, and scaled by f), resizing the canvas to match.
 */
export function renderPicture(
  canvas: HTMLCanvasElement,
  framed: HTMLCanvasElement,
  settings: BackgroundSettings,
  backdrop: LoadedImage | null,
  f: number,
): void {
  const framedArea = { width: framed.width, height: framed.height };
  const picture = pictureOf(framedArea, settings);
  const size = canvasSize(picture, f);
  canvas.width = size.width;
  canvas.height = size.height;
  const ctx = context(canvas);
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, size.width, size.height);
  ctx.imageSmoothingQuality = "high";
  ctx.scale(f, f);
  drawBackdrop(ctx, settings, picture, backdrop);

  const at = framedOffset(picture, framedArea);
  const shadow = shadowFor(settings.padding, settings.shadow);
  ctx.save();
  if (shadow) {
    const scaled = scaledShadow(shadow, f);
    ctx.shadowColor = scaled.color;
    ctx.shadowBlur = scaled.blur;
    ctx.shadowOffsetX = 0;
    ctx.shadowOffsetY = scaled.offsetY;
  }
  ctx.drawImage(framed, at.x, at.y);
  ctx.restore();
}

/**
 * The picture encoded for export at scale k (capped to the longest allowed side), as the base64 of its
 * bytes. Throws when the browser could not make or encode so large a canvas.
 */
export function exportPicture(
  framed: HTMLCanvasElement,
  settings: BackgroundSettings,
  backdrop: LoadedImage | null,
  format: ExportFormat,
  k: number,
): string {
  const canvas = document.createElement("canvas");
  const f = exportFactor(pictureOf({ width: framed.width, height: framed.height }, settings), k);
  try {
    renderPicture(canvas, framed, settings, backdrop, f);
    const mime = MIME[format];
    return base64OfDataUrl(format === "jpeg" ? canvas.toDataURL(mime, JPEG_QUALITY) : canvas.toDataURL(mime), mime);
  } finally {
    // Release the pixels at once rather than with the next collection: an export can be a gigabyte.
    canvas.width = 0;
    canvas.height = 0;
  }
}
