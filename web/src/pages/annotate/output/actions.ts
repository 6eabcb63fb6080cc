// The output actions: Done, Background, Copy and the exports. Each first commits the text being
// edited, then renders and checks the image before anything is written.
import type Konva from "konva";
import * as commands from "../../../shared/commands";
import { dialog, getCurrentWindow } from "../../../shell";
import type { AnnotationStore } from "../doc/store";
import { encodeProject, utf8ToBase64 } from "../doc/project";
import { isRedaction } from "../doc/kinds";
import type { Annotation, RedactionAnnotation, Rect } from "../doc/types";
import { outputKey, outputRedaction, redactionsForOutput, type RedactionSource } from "../render/kinds/Redaction";
import { renderRegion, type ImageType, type RenderRequest } from "./renderRegion";

export interface OutputContext {
  store: AnnotationStore;
  stage: Konva.Stage | null;
  image: RedactionSource | null;
  region: Rect;
  capturePath: string | null;
  /** Commits the open text field into the document, synchronously. */
  commitText(): void;
  /** Resolves once the canvas shows the current document. */
  settle(): Promise<void>;
  toast(message: string): void;
  flash(): void;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

async function ready(ctx: OutputContext): Promise<Konva.Stage | null> {
  ctx.commitText();
  await ctx.settle();
  return ctx.stage;
}

export const redactionsOf = (list: readonly Annotation[]) => list.filter(isRedaction);

function renderWith(stage: Konva.Stage, image: RedactionSource | null, region: Rect, redactions: readonly RedactionAnnotation[], request: RenderRequest) {
  return renderRegion(stage, region, request, {
    prepare: image ? (s) => redactionsForOutput(s, redactions, image) : undefined,
  });
}

// The base image depends on the region and the redactions alone, not on the vector annotations. It is
// encoded ahead once they have rested and kept while they are the same: a Done then encodes only the
// edited image, and nothing at all when the vector layer draws nothing. One is kept per loaded image.
const preparedBases = new WeakMap<RedactionSource, { key: string; payload: string }>();

/** What the base image of an output is made of. */
export function baseKey(region: Rect, redactions: readonly RedactionAnnotation[]): string {
  return [region.x, region.y, region.width, region.height, ...redactions.map((a) => `${a.id} ${outputKey(a)}`)].join(" ");
}

/** Encodes the base image ahead of an output (in idle time); a failure is left to the output itself. */
export function prepareBase(stage: Konva.Stage, image: RedactionSource, region: Rect, annotations: readonly Annotation[]): void {
  const redactions = redactionsOf(annotations);
  const key = baseKey(region, redactions);
  if (preparedBases.get(image)?.key === key) return;
  // A redaction that failed is drawn opaque and tried again by the next output: such a base is not kept.
  if (!redactions.every((a) => outputRedaction(image, a) !== null)) return;
  try {
    preparedBases.set(image, { key, payload: renderWith(stage, image, region, redactions, { base: true }).base! });
  } catch {
    preparedBases.delete(image);
  }
}

function render(ctx: OutputContext, stage: Konva.Stage, request: RenderRequest) {
  const redactions = redactionsOf(ctx.store.getState().annotations);
  const kept = ctx.image ? preparedBases.get(ctx.image) : undefined;
  if (kept && kept.key === baseKey(ctx.region, redactions)) {
    const out = request.edited ? renderWith(stage, ctx.image, ctx.region, redactions, { edited: request.edited, knownBase: kept.payload }) : {};
    return { ...out, base: request.base ? kept.payload : undefined };
  }
  return renderWith(stage, ctx.image, ctx.region, redactions, request);
}

function renderEdited(ctx: OutputContext, stage: Konva.Stage, type: ImageType = "image/png", quality?: number): string {
  return render(ctx, stage, { edited: { type, quality } }).edited!;
}

function projectText(ctx: OutputContext, base: string): string {
  const s = ctx.store.getState();
  return encodeProject("data:image/png;base64," + base, s.annotations, s.crop, new Date());
}

/** Keeps the project and replaces the capture with the edited image; true on success. */
export async function save(ctx: OutputContext): Promise<boolean> {
  const stage = await ready(ctx);
  if (!stage || !ctx.capturePath) return false;
  let edited: string;
  let project: string;
  try {
    const rendered = render(ctx, stage, { edited: { type: "image/png" }, base: true });
    edited = rendered.edited!;
    project = projectText(ctx, rendered.base!);
  } catch (e) {
    ctx.toast(`Save failed: ${errorText(e)}`);
    return false;
  }
  try {
    await commands.saveProject(ctx.capturePath, utf8ToBase64(project));
  } catch (e) {
    console.error("save project failed", e);
    ctx.toast(`Save failed: ${errorText(e)}`);
    return false;
  }
  try {
    await commands.overwriteCapture(ctx.capturePath, edited);
  } catch (e) {
    const text = errorText(e);
    // The edit is in place when only the copy was refused; the editor stays open so the user sees it.
    ctx.toast(text.startsWith("clipboard failed:") ? `Copy failed: ${text}` : `Save failed: ${text}`);
    return false;
  }
  return true;
}

export async function done(ctx: OutputContext): Promise<void> {
  if (await save(ctx)) await getCurrentWindow().close();
}

export async function background(ctx: OutputContext): Promise<void> {
  if (!ctx.capturePath) return;
  if (!(await save(ctx))) return;
  try {
    await commands.openBackground(ctx.capturePath);
  } catch (e) {
    console.error("open background failed:", e);
  }
}

export async function copy(ctx: OutputContext): Promise<void> {
  const stage = await ready(ctx);
  if (!stage) return;
  try {
    await commands.copyImageB64(renderEdited(ctx, stage));
  } catch (e) {
    ctx.toast(`Copy failed: ${errorText(e)}`);
    return;
  }
  ctx.flash();
  ctx.toast("Copied to clipboard");
}

export async function exportImage(ctx: OutputContext, type: ImageType, quality = 0.9): Promise<void> {
  const stage = await ready(ctx);
  if (!stage) return;
  const png = type === "image/png";
  try {
    const data = renderEdited(ctx, stage, type, png ? undefined : quality);
    const dest = await dialog.save(
      png
        ? { defaultPath: "Annotated.png", filters: [{ name: "PNG", extensions: ["png"] }] }
        : { defaultPath: "Annotated.jpg", filters: [{ name: "JPEG", extensions: ["jpg", "jpeg"] }] },
    );
    if (!dest) return;
    await commands.saveBinaryFile(dest, data);
    ctx.toast(png ? "PNG exported" : "JPEG exported");
  } catch (e) {
    ctx.toast(`Export failed: ${errorText(e)}`);
  }
}

export async function exportProject(ctx: OutputContext): Promise<void> {
  const stage = await ready(ctx);
  if (!stage) return;
  try {
    const project = projectText(ctx, render(ctx, stage, { base: true }).base!);
    const dest = await dialog.save({ defaultPath: "Project.morvane", filters: [{ name: "Morvane project", extensions: ["morvane"] }] });
    if (!dest) return;
    await commands.saveBinaryFile(dest, utf8ToBase64(project));
    ctx.toast("Project saved");
  } catch (e) {
    ctx.toast(`Export failed: ${errorText(e)}`);
  }
}
