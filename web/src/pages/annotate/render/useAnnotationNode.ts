// The pointer behaviour every annotation node shares in the select tool: select on press, drag as one
// history entry, transform as one history entry.
import type Konva from "konva";
import { KINDS } from "../doc/kinds";
import type { Annotation } from "../doc/types";
import { useEditor, useEditorState, type KonvaEvent } from "./context";
import { fieldsAfterTransform, positionFromNode } from "./nodeMapping";

export function useAnnotationNode(a: Annotation) {
  const { store, spaceHeld } = useEditor();
  const interactive = useEditorState((s) => s.tool === "select");
  // Written while it moves when something drawn elsewhere follows it (end-point handles, a cut-out).
  const continuous = KINDS[a.type].node.follows;

  const writeSelectedPositions = (node: Konva.Node) => {
    const s = store.getState();
    const stage = node.getStage();
    const ids = s.selectedIds.includes(a.id) ? s.selectedIds : [a.id];
    for (const id of ids) {
      const other = id === a.id ? node : stage?.findOne((n: Konva.Node) => n.id() === id);
      const annotation = s.annotations.find((x) => x.id === id);
      if (other && annotation) store.getState().patchTransient(id, positionFromNode(annotation, other));
    }
  };

  return {
    id: a.id,
    name: "annotation",
    listening: interactive,
    draggable: interactive && !spaceHeld,
    onMouseDown: (e: KonvaEvent) => {
      // Space or another button than the first: the stage pans or ignores the press.
      if (!interactive || spaceHeld || e.evt.button !== 0) return;
      e.cancelBubble = true;
      store.getState().select(a.id, e.evt.shiftKey);
    },
    onDragStart: () => {
      if (store.getState().pending === null) store.getState().beginHistory();
    },
    onDragMove: (e: KonvaEvent<DragEvent>) => {
      if (continuous) store.getState().patchTransient(a.id, positionFromNode(a, e.target));
    },
    onDragEnd: (e: KonvaEvent<DragEvent>) => {
      writeSelectedPositions(e.target);
      store.getState().endHistory();
    },
    onTransformStart: () => {
      if (store.getState().pending === null) store.getState().beginHistory();
    },
    onTransform: (e: KonvaEvent<Event>) => {
      if (!continuous) return;
      const current = store.getState().annotations.find((x) => x.id === a.id);
      if (current) store.getState().patchTransient(a.id, fieldsAfterTransform(current, e.target));
    },
    onTransformEnd: (e: KonvaEvent<Event>) => {
      const current = store.getState().annotations.find((x) => x.id === a.id);
      if (current) store.getState().patchTransient(a.id, fieldsAfterTransform(current, e.target));
      store.getState().endHistory();
    },
  };
}
