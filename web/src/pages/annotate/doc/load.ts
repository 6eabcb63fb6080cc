// Opening a capture: its saved project when one can be opened, else the capture itself.
import * as commands from "../../../shared/commands";
import { parseProject } from "./project";
import type { Annotation } from "./types";

export type Loaded = { image: HTMLImageElement; annotations: Annotation[] };

export class DecodeError extends Error {
  constructor() {
    super("Could not decode image.");
  }
}

export function decodeImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => (img.naturalWidth > 0 && img.naturalHeight > 0 ? resolve(img) : reject(new DecodeError()));
    img.onerror = () => reject(new DecodeError());
    img.src = url;
  });
}

/** The fonts the canvas draws with: canvas text is not redrawn when a font arrives later. */
async function fontsReady(): Promise<void> {
  try {
    await Promise.all([document.fonts.load("600 16px Inter"), document.fonts.load("700 16px Inter")]);
  } catch {
    // The fallback font still draws every text.
  }
}

export async function loadCapture(path: string): Promise<Loaded> {
  let projectText: string | null = null;
  try {
    projectText = await commands.readProject(path);
  } catch {
    // An unreadable project counts as none: the capture itself opens.
  }
  const project = parseProject(projectText);
  const fonts = fontsReady();
  if (project) {
    try {
      const image = await decodeImage(project.baseImage);
      await fonts;
      return { image, annotations: project.annotations };
    } catch {
      // A base image that does not decode: open the capture, whose next save writes a sound project.
    }
  }
  const url = await commands.readImageDataUrl(path);
  const image = await decodeImage(url);
  await fonts;
  return { image, annotations: [] };
}
