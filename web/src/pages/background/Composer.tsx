// The composer around a loaded capture: the live preview on the left, the panel on the right, and the
// actions (copy, save, Auto-Balance, reset, a dropped or chosen backdrop picture, the keys).
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { dialog, getCurrentWindow } from "../../shell";
import { copyImageB64, saveBinaryFile } from "../../shared/commands";
import { CopyFlash } from "../../shared/components";
import { balancedPadding, CHECKER_PX, EXTENSION, previewScale, saveFilter, savedToast, type Size } from "./compose";
import { drawFramedImage, exportPicture, imageSize, pictureOf, renderPicture, type LoadedImage } from "./draw";
import { Panel } from "./Panel";
import { useBackgroundSettings } from "./useBackgroundSettings";

export const TOAST_MS = 1500;

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

const checkerStyle: CSSProperties = {
  backgroundColor: "#FFFFFF",
  backgroundImage:
    "linear-gradient(45deg, #D9D9DE 25%, transparent 25%, transparent 75%, #D9D9DE 75%), " +
    "linear-gradient(45deg, #D9D9DE 25%, transparent 25%, transparent 75%, #D9D9DE 75%)",
  backgroundSize: `${CHECKER_PX * 2}px ${CHECKER_PX * 2}px`,
  backgroundPosition: `0 0, ${CHECKER_PX}px ${CHECKER_PX}px`,
};

function imageFiles(e: DragEvent): boolean {
  return Array.from(e.dataTransfer?.types ?? []).includes("Files");
}

/** Loads a file the user gave as the backdrop picture; null when it is no image that decodes. */
function loadPicture(file: File): Promise<{ image: HTMLImageElement; url: string } | null> {
  if (!file.type.startsWith("image/")) return Promise.resolve(null);
  const url = URL.createObjectURL(file);
  const image = new Image();
  return new Promise((resolve) => {
    image.onload = () => resolve({ image, url });
    image.onerror = () => {
      URL.revokeObjectURL(url);
      resolve(null);
    };
    image.src = url;
  });
}

export function Composer({ image }: { image: LoadedImage }) {
  const [settings, update, reset] = useBackgroundSettings();
  const [backdrop, setBackdrop] = useState<{ image: HTMLImageElement; url: string } | null>(null);
  const [area, setArea] = useState<Size>({ width: 0, height: 0 });
  const [toast, setToast] = useState<{ text: string; id: number } | null>(null);
  const [flash, setFlash] = useState(0);
  const [dragging, setDragging] = useState(false);
  const areaRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const fileRef = useRef<HTMLInputElement>(null);
  const toastTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const framed = useMemo(() => drawFramedImage(image, settings.radius, settings.chrome), [image, settings.radius, settings.chrome]);
  const picture = pictureOf({ width: framed.width, height: framed.height }, settings);
  const scale = previewScale(area, picture);
  const dpr = window.devicePixelRatio || 1;
  const backdropImage = backdrop?.image ?? null;

  useLayoutEffect(() => {
    const el = areaRef.current;
    if (!el) return;
    const measure = () => setArea({ width: el.clientWidth, height: el.clientHeight });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  useLayoutEffect(() => {
    const canvas = canvasRef.current;
    if (canvas && scale > 0) renderPicture(canvas, framed, settings, backdropImage, scale * dpr);
  }, [framed, settings, backdropImage, scale, dpr]);

  useEffect(() => () => clearTimeout(toastTimer.current), []);
  useEffect(
    () => () => {
      if (backdrop) URL.revokeObjectURL(backdrop.url);
    },
    [backdrop],
  );

  const showToast = useCallback((text: string) => {
    clearTimeout(toastTimer.current);
    setToast((prev) => ({ text, id: (prev?.id ?? 0) + 1 }));
    toastTimer.current = setTimeout(() => setToast(null), TOAST_MS);
  }, []);

  // The key handlers and the dialog's continuation read the options of the moment through this.
  const latest = useRef({ framed, settings, backdropImage });
  latest.current = { framed, settings, backdropImage };

  const copy = useCallback(async () => {
    const { framed, settings, backdropImage } = latest.current;
    try {
      // The clipboard always gets PNG at 1×, whatever the export options say.
      await copyImageB64(exportPicture(framed, settings, backdropImage, "png", 1));
    } catch (err) {
      console.error(`background copy failed: ${errorText(err)}`);
      showToast("Copy failed");
      return;
    }
    setFlash((n) => n + 1);
    showToast("Copied to clipboard");
  }, [showToast]);

  const save = useCallback(async () => {
    const { framed, settings, backdropImage } = latest.current;
    const { format, scale } = settings;
    try {
      const dest = await dialog.save({ defaultPath: `Framed.${EXTENSION[format]}`, filters: [saveFilter(format)] });
      if (dest === null) return;
      await saveBinaryFile(dest, exportPicture(framed, settings, backdropImage, format, scale));
    } catch (err) {
      console.error(`background save failed: ${errorText(err)}`);
      showToast("Save failed");
      return;
    }
    showToast(savedToast(format));
  }, [showToast]);

  const takePicture = useCallback(
    async (file: File) => {
      const loaded = await loadPicture(file);
      if (!loaded) {
        showToast("Not an image file");
        return;
      }
      setBackdrop(loaded);
      update({ kind: "image" });
    },
    [showToast, update],
  );

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        getCurrentWindow()
          .close()
          .catch((err) => console.error(`close failed: ${errorText(err)}`));
        return;
      }
      if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
      // Layouts without Latin letters still have the keys where C and S sit.
      const key = e.key.toLowerCase();
      if (key === "c" || e.code === "KeyC") {
        if ((window.getSelection()?.toString() ?? "") !== "") return;
        e.preventDefault();
        void copy();
      } else if (key === "s" || e.code === "KeyS") {
        e.preventDefault();
        void save();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [copy, save]);

  useEffect(() => {
    // Enter and leave come for every element crossed: count them to know when the drag left the page.
    let depth = 0;
    const onEnter = (e: DragEvent) => {
      if (!imageFiles(e)) return;
      e.preventDefault();
      depth += 1;
      setDragging(true);
    };
    const onOver = (e: DragEvent) => {
      // Without this the web view would open the file itself.
      e.preventDefault();
    };
    const onLeave = (e: DragEvent) => {
      if (!imageFiles(e)) return;
      depth = Math.max(0, depth - 1);
      if (depth === 0) setDragging(false);
    };
    const onDrop = (e: DragEvent) => {
      e.preventDefault();
      depth = 0;
      setDragging(false);
      const file = e.dataTransfer?.files[0];
      if (file) void takePicture(file);
    };
    window.addEventListener("dragenter", onEnter);
    window.addEventListener("dragover", onOver);
    window.addEventListener("dragleave", onLeave);
    window.addEventListener("drop", onDrop);
    return () => {
      window.removeEventListener("dragenter", onEnter);
      window.removeEventListener("dragover", onOver);
      window.removeEventListener("dragleave", onLeave);
      window.removeEventListener("drop", onDrop);
    };
  }, [takePicture]);

  const needsChecker = settings.kind === "transparent" || (settings.kind === "image" && backdrop === null);
  const previewStyle: CSSProperties = {
    width: Math.round(picture.width * scale),
    height: Math.round(picture.height * scale),
    ...(needsChecker ? checkerStyle : null),
  };

  return (
    <div className="bg-page">
      <div ref={areaRef} className="bg-area" data-testid="background-area">
        <div className="bg-preview" style={previewStyle}>
          <canvas ref={canvasRef} data-testid="background-preview" className="bg-canvas" />
          <CopyFlash trigger={flash} />
        </div>
        {settings.kind === "image" && backdrop === null && <div className="bg-hint">Choose an image in the panel →</div>}
        {toast && (
          <div key={toast.id} role="status" className="ss-toast bg-toast">
            {toast.text}
          </div>
        )}
      </div>

      <Panel
        settings={settings}
        update={update}
        hasPicture={backdrop !== null}
        onChooseImage={() => fileRef.current?.click()}
        onAutoBalance={() => update({ padding: balancedPadding(imageSize(image)) })}
        onReset={reset}
        onCopy={() => void copy()}
        onSave={() => void save()}
      />
      <input
        ref={fileRef}
        type="file"
        accept="image/*"
        hidden
        data-testid="background-file"
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = "";
          if (file) void takePicture(file);
        }}
      />

      {dragging && <div className="bg-drop">Drop an image to use as background</div>}
    </div>
  );
}
