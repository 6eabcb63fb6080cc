// The canvas: a Konva stage fitted to the region, the pointer routed to panning, the tools or the
// selection, the keyboard shortcuts, the text field and the zoom widget.
import type Konva from "konva";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MutableRefObject } from "react";
import { Image as KImage, Layer, Stage } from "react-konva";
import { useStore } from "zustand";
import { useShallow } from "zustand/react/shallow";
import type { AnnotationStore } from "../doc/store";
import { KINDS } from "../doc/kinds";
import type { LineAnnotation, Rect, SpotlightAnnotation, TextAnnotation } from "../doc/types";
import { cropFromBox, moveCrop, resizeCrop, type CropHandle } from "../tools/crop";
import { keyAction, type KeyAction } from "../tools/keymap";
import { whenRested } from "../output/ahead";
import { baseKey, prepareBase, redactionsOf } from "../output/actions";
import { prepareOutputCanvas, releaseOutputCanvas } from "../output/renderRegion";
import { beginLive, finishLive, isDrawingTool, moveLive, type LiveShape } from "../tools/liveShape";
import { commitText } from "../tools/text";
import { TextField } from "../ui/TextField";
import { ZoomWidget } from "../ui/ZoomWidget";
import { applyWheel, BUTTON_ZOOM_STEP, INITIAL_VIEW, placement, screenToImage, zoomAbout, type Size, type View } from "../viewport/viewport";
import { EditorContext, type EditorContextValue, type KonvaEvent } from "./context";
import { CropOverlay, EndpointHandles, LiveShapeView, RotationLabel, SelectionTransformer, type RotationLabelState } from "./Interface";
import { AnnotationNode } from "./kinds";
import { SpotlightDim } from "./kinds/Spotlight";

export interface OutputBridge {
  stage: Konva.Stage | null;
  region: Rect;
  commitText(): void;
}

export interface EditorViewProps {
  store: AnnotationStore;
  image: HTMLImageElement;
  accent: string;
  output: MutableRefObject<OutputBridge | null>;
  popoverOpen: boolean;
  closePopover(): void;
  onOutputKey(kind: "copy" | "done"): void;
}

type Interaction =
  | { kind: "pan"; startX: number; startY: number; panX: number; panY: number }
  | { kind: "live" }
  | { kind: "crop-move"; start: Rect; ix: number; iy: number }
  | { kind: "crop-handle"; start: Rect; handle: CropHandle };

const isTextTarget = (t: EventTarget | null) =>
  t instanceof HTMLElement && (t.tagName === "INPUT" || t.tagName === "TEXTAREA" || t.tagName === "SELECT" || t.isContentEditable);

export function EditorView({ store, image, accent, output, popoverOpen, closePopover, onOutputKey }: EditorViewProps) {
  const containerRef = useRef<HTMLDivElement>(null);
  const stageRef = useRef<Konva.Stage>(null);
  const [size, setSize] = useState<Size>({ width: 1, height: 1 });
  const [view, setView] = useState<View>(INITIAL_VIEW);
  const [live, setLive] = useState<LiveShape | null>(null);
  const [pendingCrop, setPendingCrop] = useState<Rect | null>(null);
  const [spaceHeld, setSpaceHeld] = useState(false);
  const [shiftHeld, setShiftHeld] = useState(false);
  const [panning, setPanning] = useState(false);
  const [rotation, setRotation] = useState<RotationLabelState | null>(null);
  const interaction = useRef<Interaction | null>(null);
  const liveRef = useRef<LiveShape | null>(null);
  liveRef.current = live;
  const pendingCropRef = useRef<Rect | null>(null);
  pendingCropRef.current = pendingCrop;
  // Enter came while the button was down on the crop: applied once the release has placed it.
  const applyCropAtRelease = useRef(false);
  const showCrop = (c: Rect | null) => {
    pendingCropRef.current = c;
    setPendingCrop(c);
  };
  const newTextId = useRef<string | null>(null);
  const commitField = useRef<(() => void) | null>(null);

  const { annotations, crop, tool, selectedIds, editingTextId } = useStore(
    store,
    useShallow((s) => ({
      annotations: s.annotations,
      crop: s.crop,
      tool: s.tool,
      selectedIds: s.selectedIds,
      editingTextId: s.editingTextId,
    })),
  );
  const region = useMemo<Rect>(
    () => crop ?? { x: 0, y: 0, width: image.naturalWidth, height: image.naturalHeight },
    [crop, image],
  );
  const place = placement(size, region, view);
  const placeRef = useRef(place);
  placeRef.current = place;
  const regionRef = useRef(region);
  regionRef.current = region;

  useLayoutEffect(() => {
    const el = containerRef.current;
    if (!el) return;
    const measure = () => setSize({ width: Math.max(1, el.clientWidth), height: Math.max(1, el.clientHeight) });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  // Another tool discards the pending crop and any shape being drawn.
  useEffect(() => {
    setPendingCrop(null);
    setLive(null);
    if (interaction.current?.kind === "live") interaction.current = null;
  }, [tool]);

  const clientToContainer = (clientX: number, clientY: number): [number, number] => {
    const box = containerRef.current?.getBoundingClientRect();
    return [clientX - (box?.left ?? 0), clientY - (box?.top ?? 0)];
  };
  const toImage = (clientX: number, clientY: number) => {
    const [sx, sy] = clientToContainer(clientX, clientY);
    return screenToImage(sx, sy, placeRef.current, regionRef.current);
  };
  const toImageRaw = (clientX: number, clientY: number): [number, number] => {
    const [sx, sy] = clientToContainer(clientX, clientY);
    const p = placeRef.current;
    return [(sx - p.stageX) / p.scale, (sy - p.stageY) / p.scale];
  };

  const commitOpenText = useCallback(() => commitField.current?.(), []);

  const onFieldCommit = useCallback(
    (value: string) => {
      const id = store.getState().editingTextId;
      if (!id) return;
      commitText(store, id, value, newTextId.current === id);
      newTextId.current = null;
    },
    [store],
  );

  const editText = useCallback(
    (id: string) => {
      newTextId.current = null;
      store.getState().setEditingText(id);
    },
    [store],
  );

  // Pointer movement and release on the whole window, applied once per animation frame.
  const pendingMove = useRef<MouseEvent | null>(null);
  const frame = useRef(0);
  const applyMove = useCallback(() => {
    frame.current = 0;
    const e = pendingMove.current;
    pendingMove.current = null;
    const act = interaction.current;
    if (!e || !act) return;
    if (act.kind === "pan") {
      setView((v) => ({ ...v, panX: act.panX + e.clientX - act.startX, panY: act.panY + e.clientY - act.startY }));
    } else if (act.kind === "live") {
      const l = liveRef.current;
      if (!l) return;
      const [x, y] = toImage(e.clientX, e.clientY);
      const next = moveLive(l, x, y, e.shiftKey);
      liveRef.current = next;
      setLive(next);
    } else if (act.kind === "crop-move") {
      const [x, y] = toImageRaw(e.clientX, e.clientY);
      showCrop(moveCrop(act.start, x - act.ix, y - act.iy, regionRef.current));
    } else {
      const [x, y] = toImageRaw(e.clientX, e.clientY);
      showCrop(resizeCrop(act.start, act.handle, x, y, regionRef.current));
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const onMove = (e: MouseEvent) => {
      if (!interaction.current) return;
      pendingMove.current = e;
      if (!frame.current) frame.current = requestAnimationFrame(applyMove);
    };
    const onUp = () => {
      if (!interaction.current) return;
      if (frame.current) cancelAnimationFrame(frame.current);
      applyMove();
      const act = interaction.current;
      interaction.current = null;
      if (act.kind === "pan") setPanning(false);
      if (act.kind === "live") {
        const l = liveRef.current;
        liveRef.current = null;
        setLive(null);
        if (!l) return;
        const s = store.getState();
        const finished = finishLive(l, { color: s.color, strokeWidth: s.strokeWidth, filled: s.filled, sizeScale: s.sizeScale });
        if (finished?.kind === "add") s.add(finished.annotation);
        else if (finished?.kind === "crop") showCrop(cropFromBox(finished.box, regionRef.current));
      }
      if (applyCropAtRelease.current) {
        applyCropAtRelease.current = false;
        applyPendingCrop();
      }
    };
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", onUp);
    return () => {
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
      if (frame.current) cancelAnimationFrame(frame.current);
      frame.current = 0;
    };
  }, [applyMove, store]);

  const onStageDown = (e: KonvaEvent) => {
    const evt = e.evt;
    applyCropAtRelease.current = false;
    const s = store.getState();
    if (s.editingTextId) return;
    if (spaceHeld || evt.button === 1) {
      evt.preventDefault();
      interaction.current = { kind: "pan", startX: evt.clientX, startY: evt.clientY, panX: view.panX, panY: view.panY };
      setPanning(true);
      return;
    }
    // Only the first button draws: a secondary press would leave a shape waiting for a lost release.
    if (evt.button !== 0) return;
    const [x, y] = toImage(evt.clientX, evt.clientY);
    if (s.tool === "select") {
      if (e.target === e.target.getStage() || e.target.name() === "base-image") s.select(null);
      return;
    }
    const make = s.tool === "crop" ? null : KINDS[s.tool].make;
    if (make?.by === "click") {
      const textId = make.place(store, x, y);
      if (textId !== null) newTextId.current = textId;
      return;
    }
    if (isDrawingTool(s.tool)) {
      if (s.tool === "crop") setPendingCrop(null);
      const l = beginLive(s.tool, x, y, evt.shiftKey);
      liveRef.current = l;
      setLive(l);
      interaction.current = { kind: "live" };
    }
  };

  const cropDragging = () => {
    const act = interaction.current;
    return act?.kind === "crop-move" || act?.kind === "crop-handle" || (act?.kind === "live" && liveRef.current?.tool === "crop");
  };

  const applyPendingCrop = () => {
    const c = pendingCropRef.current;
    if (!c) return;
    setPendingCrop(null);
    store.getState().applyCrop(c);
  };

  // Keyboard shortcuts; handled keys never reach a focused control.
  const handleAction = (action: KeyAction) => {
    const s = store.getState();
    switch (action.kind) {
      case "undo":
        return s.undo();
      case "redo":
        return s.redo();
      case "selectAll":
        return s.selectAll();
      case "duplicate":
        return s.duplicateSelected();
      case "copy":
      case "done":
        return onOutputKey(action.kind);
      case "delete":
        return s.deleteSelected();
      case "nudge":
        return s.nudgeSelected(action.dx, action.dy);
      case "closePopover":
        return closePopover();
      case "applyCrop":
        return applyPendingCrop();
      case "applyCropAtRelease":
        applyCropAtRelease.current = true;
        return;
      case "discardCrop":
        applyCropAtRelease.current = false;
        return setPendingCrop(null);
      case "dropLive":
        applyCropAtRelease.current = false;
        interaction.current = null;
        liveRef.current = null;
        return setLive(null);
      case "clearSelection":
        return s.select(null);
      case "tool":
        return s.setTool(action.tool);
    }
  };
  const handleActionRef = useRef(handleAction);
  handleActionRef.current = handleAction;
  const popoverRef = useRef(popoverOpen);
  popoverRef.current = popoverOpen;

  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key === "Shift") setShiftHeld(true);
      if (isTextTarget(e.target) || store.getState().editingTextId) return;
      if (e.key === " " || e.code === "Space") {
        e.preventDefault();
        setSpaceHeld(true);
        return;
      }
      const s = store.getState();
      const action = keyAction(
        { key: e.key, code: e.code, ctrlKey: e.ctrlKey, altKey: e.altKey, shiftKey: e.shiftKey },
        {
          hasSelection: s.selectedIds.length > 0,
          pendingCrop: pendingCropRef.current !== null,
          cropDragging: cropDragging(),
          liveShape: liveRef.current !== null,
          popoverOpen: popoverRef.current,
        },
      );
      if (!action) return;
      if (action.kind === "delete" && s.selectedIds.length === 0) return;
      e.preventDefault();
      handleActionRef.current(action);
    };
    const onKeyUp = (e: KeyboardEvent) => {
      if (e.key === "Shift") setShiftHeld(false);
      if (e.key === " " || e.code === "Space") {
        if (!isTextTarget(e.target)) e.preventDefault();
        setSpaceHeld(false);
      }
    };
    const onBlur = () => {
      setSpaceHeld(false);
      setShiftHeld(false);
    };
    window.addEventListener("keydown", onKeyDown);
    window.addEventListener("keyup", onKeyUp);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("keydown", onKeyDown);
      window.removeEventListener("keyup", onKeyUp);
      window.removeEventListener("blur", onBlur);
    };
  }, [store]);

  // The wheel zooms with Ctrl and pans otherwise; the listener is not passive so the page never scrolls.
  useEffect(() => {
    const el = containerRef.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const [sx, sy] = clientToContainer(e.clientX, e.clientY);
      setView((v) => applyWheel(v, e, sx, sy, { width: el.clientWidth, height: el.clientHeight }, regionRef.current));
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => whenRested(() => prepareOutputCanvas(region.width, region.height)), [region.width, region.height]);
  useEffect(() => releaseOutputCanvas, []);
  const redactions = redactionsOf(annotations);
  const baseNow = baseKey(region, redactions);
  useEffect(
    () => whenRested(() => stageRef.current && prepareBase(stageRef.current, image, region, annotations)),
    // The key stands for the region and the redactions, which the stage shows until the key changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [image, baseNow],
  );

  output.current = { stage: stageRef.current, region, commitText: commitOpenText };
  useEffect(() => {
    output.current = { stage: stageRef.current, region, commitText: commitOpenText };
  });

  const context = useMemo<EditorContextValue>(
    () => ({ store, scale: place.scale, spaceHeld, accent, editText }),
    [store, place.scale, spaceHeld, accent, editText],
  );

  const spots = annotations.filter((a): a is SpotlightAnnotation => KINDS[a.type].layer === "cut-out");
  const vectors = annotations.filter((a) => KINDS[a.type].layer === "vector");
  const single = selectedIds.length === 1 ? annotations.find((a) => a.id === selectedIds[0]) : undefined;
  const editing = editingTextId ? (annotations.find((a) => a.id === editingTextId) as TextAnnotation | undefined) : undefined;
  const clip = { clipX: region.x, clipY: region.y, clipWidth: region.width, clipHeight: region.height };
  const cursor = panning ? "grabbing" : spaceHeld ? "grab" : tool === "select" ? "default" : "crosshair";

  const zoomCentre = (factor: number) =>
    setView((v) => zoomAbout(v, factor, size.width / 2, size.height / 2, size, region));

  return (
    <div
      ref={containerRef}
      data-testid="annotate-canvas"
      className="annotate-canvas"
      style={{ cursor }}
      onContextMenu={(e) => e.preventDefault()}
      onMouseDown={(e) => {
        // A middle press would start the engine's auto-scroll.
        if (e.button === 1) e.preventDefault();
      }}
    >
      <Stage
        ref={stageRef}
        width={size.width}
        height={size.height}
        scaleX={place.scale}
        scaleY={place.scale}
        x={place.stageX}
        y={place.stageY}
        onMouseDown={onStageDown}
      >
        <EditorContext.Provider value={context}>
          <Layer name="layer-base" {...clip}>
            <KImage name="base-image" image={image} x={0} y={0} listening={tool === "select"} />
          </Layer>
          <Layer name="layer-redact" {...clip}>
            {redactions.map((a) => (
              <AnnotationNode key={a.id} a={a} image={image} />
            ))}
          </Layer>
          <Layer name="layer-vector" {...clip}>
            {spots.length > 0 && <SpotlightDim spots={spots} region={region} />}
            {vectors.map((a) => (
              <AnnotationNode key={a.id} a={a} image={image} />
            ))}
            {tool === "select" && spots.map((a) => <AnnotationNode key={a.id} a={a} image={image} />)}
          </Layer>
          <Layer name="layer-ui">
            {live && <LiveShapeView live={live} region={region} />}
            {pendingCrop && (
              <CropOverlay
                rect={pendingCrop}
                region={region}
                onBodyDown={(e) => {
                  if (spaceHeld || e.evt.button !== 0) return;
                  e.cancelBubble = true;
                  const [ix, iy] = toImageRaw(e.evt.clientX, e.evt.clientY);
                  interaction.current = { kind: "crop-move", start: pendingCrop, ix, iy };
                }}
                onHandleDown={(handle, e) => {
                  if (spaceHeld || e.evt.button !== 0) return;
                  e.cancelBubble = true;
                  interaction.current = { kind: "crop-handle", start: pendingCrop, handle };
                }}
                onApply={applyPendingCrop}
              />
            )}
            {tool === "select" && single && KINDS[single.type].node.frame === "endpoints" && <EndpointHandles a={single as LineAnnotation} />}
            {rotation && <RotationLabel label={rotation} />}
            <SelectionTransformer shiftHeld={shiftHeld} onRotate={setRotation} />
          </Layer>
        </EditorContext.Provider>
      </Stage>
      {editing && (
        <TextField
          key={editing.id}
          text={editing}
          stageX={place.stageX}
          stageY={place.stageY}
          scale={place.scale}
          bindCommit={(fn) => (commitField.current = fn)}
          onCommit={onFieldCommit}
        />
      )}
      <ZoomWidget
        percent={Math.round(place.fit * view.zoom * 100)}
        onZoomOut={() => zoomCentre(1 / BUTTON_ZOOM_STEP)}
        onZoomIn={() => zoomCentre(BUTTON_ZOOM_STEP)}
        onReset={() => setView(INITIAL_VIEW)}
      />
    </div>
  );
}
