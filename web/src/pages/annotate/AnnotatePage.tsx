// The annotation editor's page: the toolbar above the canvas, the toasts and the copy flash.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { CopyFlash } from "../../shared/components";
import { useTheme } from "../../shared/settings";
import { sizeScaleFor } from "./doc/geometry";
import { loadCapture } from "./doc/load";
import { createAnnotationStore } from "./doc/store";
import * as outputs from "./output/actions";
import { EditorView, type OutputBridge } from "./render/EditorView";
import { Toast, useToast } from "./ui/Toast";
import { Toolbar, type Popover } from "./ui/Toolbar";

type Phase = { kind: "loading" } | { kind: "failed"; message: string } | { kind: "editing"; image: HTMLImageElement };

const settle = () => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));

export function AnnotatePage() {
  useTheme();
  const store = useMemo(() => createAnnotationStore(), []);
  const capturePath = useMemo(() => new URLSearchParams(window.location.search).get("path"), []);
  const [phase, setPhase] = useState<Phase>(() =>
    capturePath ? { kind: "loading" } : { kind: "failed", message: "No capture path provided." },
  );
  const [popover, setPopover] = useState<Popover>(null);
  const [jpegQuality, setJpegQuality] = useState(0.9);
  const [flash, setFlash] = useState(0);
  const { toast, show } = useToast();
  const output = useRef<OutputBridge | null>(null);
  const image = phase.kind === "editing" ? phase.image : null;

  useEffect(() => {
    if (!capturePath) return;
    let live = true;
    loadCapture(capturePath).then(
      ({ image, annotations }) => {
        if (!live) return;
        store.getState().hydrate(annotations);
        store.getState().setSizeScale(sizeScaleFor(image.naturalWidth, image.naturalHeight));
        setPhase({ kind: "editing", image });
      },
      (e) => live && setPhase({ kind: "failed", message: e instanceof Error ? e.message : String(e) }),
    );
    return () => {
      live = false;
    };
  }, [capturePath, store]);

  const context = useCallback(
    (): outputs.OutputContext => ({
      store,
      get stage() {
        return output.current?.stage ?? null;
      },
      image,
      get region() {
        return output.current?.region ?? { x: 0, y: 0, width: 0, height: 0 };
      },
      capturePath,
      commitText: () => output.current?.commitText(),
      settle,
      toast: show,
      flash: () => setFlash((n) => n + 1),
    }),
    [store, image, capturePath, show],
  );
  const accent = useMemo(
    () => getComputedStyle(document.documentElement).getPropertyValue("--accent").trim() || "#007AFF",
    // The theme can change the accent after the first paint.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [phase.kind],
  );

  const closePopover = useCallback(() => setPopover(null), []);
  const onOutputKey = useCallback(
    (kind: "copy" | "done") => void (kind === "copy" ? outputs.copy(context()) : outputs.done(context())),
    [context],
  );

  return (
    <div className="annotate-page">
      <Toolbar
        store={store}
        popover={popover}
        setPopover={setPopover}
        jpegQuality={jpegQuality}
        setJpegQuality={setJpegQuality}
        onCopy={() => void outputs.copy(context())}
        onBackground={() => void outputs.background(context())}
        onExportPng={() => void outputs.exportImage(context(), "image/png")}
        onExportJpeg={() => void outputs.exportImage(context(), "image/jpeg", jpegQuality)}
        onExportProject={() => void outputs.exportProject(context())}
        onDone={() => void outputs.done(context())}
      />
      {phase.kind === "editing" ? (
        <EditorView
          store={store}
          image={phase.image}
          accent={accent}
          output={output}
          popoverOpen={popover !== null}
          closePopover={closePopover}
          onOutputKey={onOutputKey}
        />
      ) : (
        <div
          data-testid="annotate-status"
          className={phase.kind === "failed" ? "annotate-status annotate-status--failed" : "annotate-status"}
        >
          {phase.kind === "failed" ? phase.message : "Loading…"}
        </div>
      )}
      {toast && <Toast key={toast.key} text={toast.text} />}
      <CopyFlash trigger={flash} />
    </div>
  );
}
