// Capture paths come from the native side in the platform's own form; pages only need the last part.

/** The text after the last "\" or "/" of a path, or the whole text when it has neither. */
export function fileName(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut < 0 ? path : path.slice(cut + 1);
}

/** The extension of a path's file name in lower case, without the dot; "" when it has none. */
export function extensionOf(path: string): string {
  const name = fileName(path);
  const dot = name.lastIndexOf(".");
  return dot <= 0 ? "" : name.slice(dot + 1).toLowerCase();
}

/** GIF and video captures play rather than open in the editor. */
export function isMovingKind(kind: string): boolean {
  return kind === "gif" || kind === "video";
}
