// The interface layer: the live shape, the pending crop, end-point handles, the rotation label and the
// transformer frame. None of it is ever part of an output.
import type Konva from "konva";
import { useEffect, useRef } from "react";
import { Circle, Group, Label, Line, Rect, Tag, Text, Transformer } from "react-konva";
import { useShallow } from "zustand/react/shallow";
import { KINDS } from "../doc/kinds";
import type { LineAnnotation, Rect as Box } from "../doc/types";
import { CROP_HANDLES, cropLabel, handlePoint, type CropHandle } from "../tools/crop";
import { liveBox, type LiveShape } from "../tools/liveShape";
import { useEditor, useEditorState, type KonvaEvent } from "./context";
import { KIND_VIEWS } from "./kinds";
import { FONT } from "./kinds/LineKinds";

export function LiveShapeView({ live, region }: { live: LiveShape; region: Box }) {
  const { scale } = useEditor();
  const { color, step, sizeScale, filled } = useEditorState(
    useShallow((s) => ({ color: s.color, step: s.strokeWidth, sizeScale: s.sizeScale, filled: s.filled })),
  );
  if (live.tool === "crop") return <CropOverlay rect={liveBox(live)} region={region} />;
  const Live = KIND_VIEWS[live.tool].Live;
  return Live && <Live live={live} look={{ color, strokeWidth: step * sizeScale, filled, scale }} />;
}

export interface CropOverlayProps {
  rect: Box;
  region: Box;
  /** Given for the pending crop: its body and handles react to the pointer. */
  onBodyDown?(e: KonvaEvent): void;
  onHandleDown?(handle: CropHandle, e: KonvaEvent): void;
  onApply?(): void;
}

export function CropOverlay({ rect: r, region, onBodyDown, onHandleDown, onApply }: CropOverlayProps) {
  const { scale, accent } = useEditor();
  const pending = onBodyDown !== undefined;
  const rx1 = region.x + region.width;
  const ry1 = region.y + region.height;
  const dim = "rgba(0,0,0,0.5)";
  const grid: number[][] = [];
  if (r.width > 16 && r.height > 16) {
    for (const t of [1 / 3, 2 / 3]) {
      grid.push([r.x + r.width * t, r.y, r.x + r.width * t, r.y + r.height]);
      grid.push([r.x, r.y + r.height * t, r.x + r.width, r.y + r.height * t]);
    }
  }
  return (
    <Group name="crop-overlay">
      <Rect listening={false} x={region.x} y={region.y} width={region.width} height={r.y - region.y} fill={dim} />
      <Rect listening={false} x={region.x} y={r.y + r.height} width={region.width} height={ry1 - r.y - r.height} fill={dim} />
      <Rect listening={false} x={region.x} y={r.y} width={r.x - region.x} height={r.height} fill={dim} />
      <Rect listening={false} x={r.x + r.width} y={r.y} width={rx1 - r.x - r.width} height={r.height} fill={dim} />
      {grid.map((p, i) => (
        <Line key={i} listening={false} points={p} stroke="rgba(255,255,255,0.35)" strokeWidth={0.75 / scale} />
      ))}
      <Rect
        name="crop-rect"
        {...r}
        stroke="#fff"
        strokeWidth={1.5 / scale}
        dash={[6 / scale, 4 / scale]}
        fill={pending ? "rgba(0,0,0,0.001)" : undefined}
        listening={pending}
        onMouseDown={onBodyDown}
        onDblClick={onApply}
      />
      {pending && (
        <>
          <Label x={r.x} y={r.y - 22 / scale} listening={false}>
            <Tag fill="rgba(0,0,0,0.65)" cornerRadius={3 / scale} />
            <Text text={cropLabel(r)} fill="#fff" fontSize={12 / scale} fontFamily={FONT} padding={4 / scale} />
          </Label>
          {CROP_HANDLES.map((h) => {
            const [x, y] = handlePoint(r, h);
            const side = 10 / scale;
            return (
              <Rect
                key={h}
                name={"crop-handle-" + h}
                x={x - side / 2}
                y={y - side / 2}
                width={side}
                height={side}
                fill="#fff"
                stroke={accent}
                strokeWidth={1.5 / scale}
                cornerRadius={2 / scale}
                onMouseDown={(e) => onHandleDown?.(h, e)}
              />
            );
          })}
        </>
      )}
    </Group>
  );
}

/** Two round handles at the end points of one selected line kind; each drag is one history entry. */
export function EndpointHandles({ a }: { a: LineAnnotation }) {
  const { scale, accent, store } = useEditor();
  const ox = a.x ?? 0;
  const oy = a.y ?? 0;
  const handle = (index: 0 | 1) => (
    <Circle
      key={index}
      name="endpoint-handle"
      x={a.points[index * 2] + ox}
      y={a.points[index * 2 + 1] + oy}
      radius={6 / scale}
      fill="#fff"
      stroke={accent}
      strokeWidth={1.5 / scale}
      draggable
      onMouseDown={(e) => (e.cancelBubble = true)}
      onDragStart={() => store.getState().beginHistory()}
      onDragMove={(e) => {
        const current = store.getState().annotations.find((x) => x.id === a.id);
        if (!current || !("points" in current)) return;
        const points = current.points.slice();
        points[index * 2] = e.target.x() - (current.x ?? 0);
        points[index * 2 + 1] = e.target.y() - (current.y ?? 0);
        store.getState().patchTransient(a.id, { points });
      }}
      onDragEnd={() => store.getState().endHistory()}
    />
  );
  return (
    <>
      {handle(0)}
      {handle(1)}
    </>
  );
}

const SNAPS = Array.from({ length: 25 }, (_, i) => -180 + i * 15);

export interface RotationLabelState {
  x: number;
  y: number;
  degrees: number;
}

/** One frame around the selected annotations (not the edited text), attached to their nodes. */
export function SelectionTransformer({ shiftHeld, onRotate }: { shiftHeld: boolean; onRotate(l: RotationLabelState | null): void }) {
  const { scale, accent } = useEditor();
  const tr = useRef<Konva.Transformer>(null);
  const { selectedIds, count, tool, editingTextId, annotations } = useEditorState(
    useShallow((s) => ({
      selectedIds: s.selectedIds,
      count: s.annotations.length,
      tool: s.tool,
      editingTextId: s.editingTextId,
      annotations: s.annotations,
    })),
  );
  const selected = annotations.filter((a) => selectedIds.includes(a.id) && a.id !== editingTextId);
  const single = selected.length === 1 ? selected[0] : null;
  const rules = single && KINDS[single.type].node;
  // End-point handles stand in for the frame.
  const hidden = tool !== "select" || rules?.frame === "endpoints";

  useEffect(() => {
    const t = tr.current;
    const stage = t?.getStage();
    if (!t || !stage) return;
    const nodes = hidden
      ? []
      : selected.map((a) => stage.findOne((n: Konva.Node) => n.id() === a.id)).filter((n): n is Konva.Node => n !== undefined);
    t.nodes(nodes);
    t.getLayer()?.batchDraw();
    // Re-attached only when what it frames can have changed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectedIds, count, scale, tool, editingTextId, hidden]);

  let anchors: string[] = [];
  if (rules?.frame === "corners") anchors = ["top-left", "top-right", "bottom-left", "bottom-right"];
  else if (rules?.frame === "sides")
    anchors = ["top-left", "top-center", "top-right", "middle-right", "middle-left", "bottom-left", "bottom-center", "bottom-right"];
  const rotatable = rules?.rotatable ?? false;

  return (
    <Transformer
      ref={tr}
      name="selection-transformer"
      enabledAnchors={anchors}
      rotateEnabled={rotatable}
      keepRatio={rules?.keepRatio ?? true}
      rotationSnaps={shiftHeld ? SNAPS : []}
      rotationSnapTolerance={8}
      flipEnabled={false}
      ignoreStroke
      borderStroke={accent}
      anchorStroke={accent}
      anchorSize={9}
      anchorStrokeWidth={1}
      borderStrokeWidth={1}
      anchorCornerRadius={2}
      rotateAnchorOffset={22}
      onTransform={() => {
        const t = tr.current;
        if (!t || t.getActiveAnchor() !== "rotater" || !single) return onRotate(null);
        const box = t.getClientRect();
        const stage = t.getStage();
        if (!stage) return;
        const inv = stage.getAbsoluteTransform().copy().invert();
        const p = inv.point({ x: box.x, y: box.y });
        onRotate({ x: p.x, y: p.y, degrees: Math.round(t.rotation()) });
      }}
      onTransformEnd={() => onRotate(null)}
    />
  );
}

export function RotationLabel({ label }: { label: RotationLabelState }) {
  const { scale } = useEditor();
  return (
    <Label x={label.x} y={label.y - 26 / scale} listening={false}>
      <Tag fill="rgba(0,0,0,0.65)" cornerRadius={3 / scale} />
      <Text text={`${label.degrees}°`} fill="#fff" fontStyle="600" fontFamily={FONT} fontSize={12 / scale} padding={4 / scale} />
    </Label>
  );
}
