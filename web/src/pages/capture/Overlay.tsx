// The overlay page: the frozen monitor and every layer above it, fed by the controller's state.
import { useEffect, useRef, type PointerEvent } from "react";
import { reportFrozenScreenDrawn } from "../../shell";
import { editTargetAt, handleCursor } from "./editing";
import { rectFromPoints } from "./geometry";
import { GifPanel } from "./GifPanel";
import { FrozenCanvas } from "./FrozenCanvas";
import { Crosshair, Dimming, SelectionBox, WindowHighlight, WindowHint } from "./Layers";
import { Magnifier } from "./Magnifier";
import { editGesture, isDragging, isPanelOpen } from "./phase";
import { Toolbar } from "./Toolbar";
import { useController, useOverlayState } from "./useOverlay";
import { VideoPanel } from "./VideoPanel";
import { windowAt } from "./windows";

const pointOf = (event: PointerEvent) => ({ x: event.clientX, y: event.clientY });

export function Overlay() {
  const controller = useController();
  const s = useOverlayState();
  const canvas = useRef<HTMLCanvasElement>(null);
  const backdrop = controller.windowPaintsFrozenScreen();

  useEffect(() => {
    const started = controller.start();
    const onKey = (event: KeyboardEvent) => {
      if (controller.keyDown(event.key)) event.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      void started.then((stop) => stop());
    };
  }, [controller]);

  // The window shows its backdrop alone until this page's picture holds the frozen screen.
  useEffect(() => {
    if (s.loaded) reportFrozenScreenDrawn();
  }, [s.loaded]);

  const recording = s.mode === "gif" || s.mode === "video";
  const dragging = isDragging(s.phase);
  const hovered = s.cursor ? windowAt(s.windows, s.cursor) : null;
  const preview =
    s.constraint.kind === "fixed" && s.selection === null && !dragging && s.mode !== "window" && s.cursor
      ? rectFromPoints(s.cursor, s.cursor, s.constraint, s.viewport, s.scale)
      : null;
  const shown = s.selection ?? preview;
  const editable = recording && isPanelOpen(s.phase) && s.selection !== null ? s.selection : null;
  const editCursor = editable && s.cursor ? handleCursor(editGesture(s.phase)?.target ?? editTargetAt(editable, s.cursor)) : null;
  const cursor = s.mode === "window" ? "pointer" : (editCursor ?? "crosshair");
  // Drawn once off the screen while the page waits (the controller's rehearsal): the middle of the screen.
  const { width, height } = s.viewport;
  const rehearsed = s.phase.kind === "rehearsing" ? { x: width / 4, y: height / 4, width: width / 2, height: height / 2 } : null;

  return (
    <div
      data-testid="overlay"
      data-mode={s.mode}
      data-loaded={s.loaded}
      className="cap-overlay"
      style={{ cursor }}
      onPointerDown={(event) => {
        if (event.button !== 0) return;
        event.currentTarget.setPointerCapture?.(event.pointerId);
        controller.pointerDown(pointOf(event));
      }}
      // The window may appear under a resting pointer: entering gives the first position.
      onPointerEnter={(event) => controller.pointerMove(pointOf(event))}
      onPointerMove={(event) => controller.pointerMove(pointOf(event))}
      onPointerUp={(event) => {
        if (event.button !== 0) return;
        controller.pointerUp(pointOf(event));
      }}
    >
      {/* Where the window paints the frozen screen under the page, the page is transparent over it. */}
      {!backdrop && <FrozenCanvas canvasRef={canvas} loaded={s.loaded} />}
      {/* Until the page shows the frozen screen its window shows its own backdrop: the same frozen
          screen, already under this dimming (the overlay window's backdrop_dimming). Over a window that
          paints the screen itself the dimming stays while the page waits for its session too: the window
          may show any frame of the page that it was last handed (the one after a reset, say), and an
          empty one would show the screen undimmed. */}
      {(s.loaded || backdrop) && s.mode !== "window" && shown === null && !dragging && <Dimming alpha={0.25} />}
      {s.mode !== "window" && shown === null && s.cursor && <Crosshair at={s.cursor} />}
      {s.mode === "window" && <WindowHighlight window={hovered} scale={s.scale} />}
      {recording && s.constraint.kind !== "fixed" && s.selection === null && !dragging && hovered && (
        <WindowHint window={hovered} />
      )}
      {shown && <SelectionBox rect={shown} scale={s.scale} editable={editable !== null} />}
      {s.mode !== "window" && s.pixels && s.selection === null && s.cursor && (
        <Magnifier cursor={s.cursor} scale={s.scale} viewport={s.viewport} />
      )}
      {s.loaded && s.selection === null && !dragging && !isPanelOpen(s.phase) && <Toolbar mode={s.mode} constraint={s.constraint} />}
      {rehearsed && (
        <>
          <SelectionBox rect={rehearsed} scale={s.scale} editable={false} />
          <Toolbar mode={s.mode} constraint={s.constraint} />
        </>
      )}
      {editable && s.mode === "gif" && <GifPanel selection={editable} scale={s.scale} viewport={s.viewport} gif={s.gif} />}
      {editable && s.mode === "video" && (
        <VideoPanel
          selection={editable}
          scale={s.scale}
          viewport={s.viewport}
          video={s.video}
          followed={s.followed}
          devices={s.audioDevices}
        />
      )}
    </div>
  );
}
