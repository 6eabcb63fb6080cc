// Placing and committing texts. A new text is one history entry opened when it is placed; committing it
// blank removes it and leaves no entry.
import { fontSizeFor, newId } from "../doc/geometry";
import type { AnnotationStore } from "../doc/store";

export function placeText(store: AnnotationStore, x: number, y: number): string {
  const s = store.getState();
  const id = newId();
  s.beginHistory();
  s.addNoHistory({ id, type: "text", x, y, text: "", fontSize: fontSizeFor(s.strokeWidth, s.sizeScale), color: s.color });
  s.setEditingText(id);
  return id;
}

export function commitText(store: AnnotationStore, id: string, value: string, isNew: boolean): void {
  const s = store.getState();
  const blank = value.trim() === "";
  if (isNew) {
    if (blank) {
      s.removeNoHistory(id);
      s.cancelHistory();
    } else {
      s.patchTransient(id, { text: value });
      s.endHistory();
    }
  } else if (blank) {
    s.select(id);
    s.deleteSelected();
  } else {
    s.patchCommit(id, { text: value });
  }
  store.getState().setEditingText(null);
}
