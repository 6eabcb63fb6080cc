// Committing texts. A new text is one history entry opened when it is placed (doc/kinds/text.ts);
// committing it blank removes it and leaves no entry.
import type { AnnotationStore } from "../doc/store";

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
