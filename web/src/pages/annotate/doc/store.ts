// AnnotationStore: the document, the current tool and style, the selection and the undo history.
// Annotations are never changed in place: every change makes new records, so snapshots stay as taken.
import { createStore, type StoreApi } from "zustand/vanilla";
import { counterRadiusFor, newId, renumberCounters } from "./geometry";
import { rulesOf } from "./kinds";
import { loadPrefs, savePrefs, type AnnotatePrefs } from "./prefs";
import type { Annotation, AnnotationFields, Rect, Snapshot, ToolId } from "./types";

export const HISTORY_LIMIT = 100;

export interface AnnotationState extends Snapshot {
  tool: ToolId;
  color: string;
  strokeWidth: number;
  filled: boolean;
  sizeScale: number;
  selectedIds: string[];
  editingTextId: string | null;
  past: Snapshot[];
  future: Snapshot[];
  pending: Snapshot | null;

  setTool(tool: ToolId): void;
  setColor(color: string): void;
  setStrokeWidth(step: number): void;
  setFilled(filled: boolean): void;
  setSizeScale(k: number): void;
  select(id: string | null, additive?: boolean): void;
  selectAll(): void;
  setEditingText(id: string | null): void;
  hydrate(list: Annotation[]): void;
  add(a: Annotation): void;
  addNoHistory(a: Annotation): void;
  removeNoHistory(id: string): void;
  addCounter(x: number, y: number): void;
  patchTransient(id: string, fields: AnnotationFields): void;
  patchCommit(id: string, fields: AnnotationFields): void;
  deleteSelected(): void;
  duplicateSelected(): void;
  nudgeSelected(dx: number, dy: number): void;
  applyCrop(rect: Rect): void;
  beginHistory(): void;
  endHistory(): void;
  cancelHistory(): void;
  undo(): void;
  redo(): void;
}

export type AnnotationStore = StoreApi<AnnotationState>;

const snapshotOf = (s: Snapshot): Snapshot => ({ annotations: s.annotations, crop: s.crop, counterNext: s.counterNext });
const pushCapped = (stack: Snapshot[], snap: Snapshot) => [...stack, snap].slice(-HISTORY_LIMIT);
const patched = (a: Annotation, fields: AnnotationFields) => ({ ...a, ...fields }) as Annotation;

export interface StoreOptions {
  prefs?: AnnotatePrefs;
  /** Writes the preferences; the page's storage by default. */
  persist?: (p: AnnotatePrefs) => void;
}

export function createAnnotationStore(options: StoreOptions = {}): AnnotationStore {
  const prefs = options.prefs ?? loadPrefs();
  const persist = options.persist ?? savePrefs;

  return createStore<AnnotationState>()((set, get) => {
    /** Pushes the current snapshot and applies the change (the history's "records"). */
    const record = (change: Partial<AnnotationState>) =>
      set((s) => ({ past: pushCapped(s.past, snapshotOf(s)), future: [], ...change }));

    const writePrefs = () => {
      const s = get();
      persist({ color: s.color, strokeWidth: s.strokeWidth, filled: s.filled });
    };

    /** Applies fn to every selected annotation; records only when one of them changed. */
    const changeSelected = (fn: (a: Annotation) => Annotation) => {
      const s = get();
      const selected = new Set(s.selectedIds);
      let changed = false;
      const annotations = s.annotations.map((a) => {
        if (!selected.has(a.id)) return a;
        const next = fn(a);
        const differs = Object.keys(next).some((k) => (next as any)[k] !== (a as any)[k]);
        if (!differs) return a;
        changed = true;
        return next;
      });
      if (changed) record({ annotations });
    };

    return {
      annotations: [],
      crop: null,
      counterNext: 1,
      tool: "select",
      color: prefs.color,
      strokeWidth: prefs.strokeWidth,
      filled: prefs.filled,
      sizeScale: 1,
      selectedIds: [],
      editingTextId: null,
      past: [],
      future: [],
      pending: null,

      setTool: (tool) => set((s) => ({ tool, selectedIds: tool === "select" ? s.selectedIds : [] })),

      setColor: (color) => {
        set({ color });
        writePrefs();
        changeSelected((a) => rulesOf(a).recolour(a, color));
      },

      setStrokeWidth: (step) => {
        set({ strokeWidth: step });
        writePrefs();
        const k = get().sizeScale;
        changeSelected((a) => rulesOf(a).resize(a, step, k));
      },

      setFilled: (filled) => {
        set({ filled });
        writePrefs();
        const color = get().color;
        changeSelected((a) => rulesOf(a).refill(a, filled, color));
      },

      setSizeScale: (sizeScale) => set({ sizeScale }),

      select: (id, additive = false) =>
        set((s) => {
          if (id === null) return { selectedIds: [] };
          if (!additive) return { selectedIds: [id] };
          return s.selectedIds.includes(id)
            ? { selectedIds: s.selectedIds.filter((x) => x !== id) }
            : { selectedIds: [...s.selectedIds, id] };
        }),

      selectAll: () => set((s) => ({ selectedIds: s.annotations.map((a) => a.id), tool: "select" })),

      setEditingText: (editingTextId) => set({ editingTextId }),

      hydrate: (list) => {
        const counters = list.filter((a) => a.type === "counter").map((a) => (a as { n: number }).n);
        set({
          annotations: list.slice(),
          crop: null,
          counterNext: (counters.length ? Math.max(...counters) : 0) + 1,
          past: [],
          future: [],
          pending: null,
          selectedIds: [],
          editingTextId: null,
        });
      },

      add: (a) => record({ annotations: [...get().annotations, a], selectedIds: [a.id] }),

      addNoHistory: (a) => set((s) => ({ annotations: [...s.annotations, a], selectedIds: [a.id] })),

      removeNoHistory: (id) =>
        set((s) => ({
          annotations: s.annotations.filter((a) => a.id !== id),
          selectedIds: s.selectedIds.filter((x) => x !== id),
          editingTextId: s.editingTextId === id ? null : s.editingTextId,
        })),

      addCounter: (x, y) => {
        const s = get();
        const counter: Annotation = {
          id: newId(),
          type: "counter",
          x,
          y,
          n: s.counterNext,
          color: s.color,
          radius: counterRadiusFor(s.strokeWidth, s.sizeScale),
        };
        record({ annotations: [...s.annotations, counter], counterNext: s.counterNext + 1 });
      },

      patchTransient: (id, fields) =>
        set((s) => ({ annotations: s.annotations.map((a) => (a.id === id ? patched(a, fields) : a)) })),

      patchCommit: (id, fields) => {
        const s = get();
        if (!s.annotations.some((a) => a.id === id)) return;
        record({ annotations: s.annotations.map((a) => (a.id === id ? patched(a, fields) : a)) });
      },

      deleteSelected: () => {
        const s = get();
        if (s.selectedIds.length === 0) return;
        const selected = new Set(s.selectedIds);
        const { annotations, counterNext } = renumberCounters(s.annotations.filter((a) => !selected.has(a.id)));
        record({ annotations, counterNext, selectedIds: [], editingTextId: null });
      },

      duplicateSelected: () => {
        const s = get();
        if (s.selectedIds.length === 0) return;
        const selected = new Set(s.selectedIds);
        const copies = s.annotations
          .filter((a) => selected.has(a.id))
          .map((a) => {
            const copy = { ...a, id: newId(), x: (a.x ?? 0) + 16, y: (a.y ?? 0) + 16 } as Annotation;
            if ("points" in a) (copy as { points: number[] }).points = a.points.slice();
            return copy;
          });
        const { annotations, counterNext } = renumberCounters([...s.annotations, ...copies]);
        record({ annotations, counterNext, selectedIds: copies.map((c) => c.id) });
      },

      nudgeSelected: (dx, dy) => {
        const s = get();
        if (s.selectedIds.length === 0) return;
        const selected = new Set(s.selectedIds);
        record({
          annotations: s.annotations.map((a) =>
            selected.has(a.id) ? ({ ...a, x: (a.x ?? 0) + dx, y: (a.y ?? 0) + dy } as Annotation) : a,
          ),
        });
      },

      applyCrop: (rect) => record({ crop: { ...rect }, tool: "select", selectedIds: [] }),

      beginHistory: () => set((s) => ({ pending: snapshotOf(s) })),

      endHistory: () =>
        set((s) => (s.pending ? { past: pushCapped(s.past, s.pending), future: [], pending: null } : {})),

      cancelHistory: () => set({ pending: null }),

      undo: () =>
        set((s) => {
          if (s.past.length === 0) return {};
          const previous = s.past[s.past.length - 1];
          return {
            ...previous,
            past: s.past.slice(0, -1),
            future: [snapshotOf(s), ...s.future],
            selectedIds: [],
            editingTextId: null,
            pending: null,
          };
        }),

      redo: () =>
        set((s) => {
          if (s.future.length === 0) return {};
          const [next, ...rest] = s.future;
          return {
            ...next,
            past: pushCapped(s.past, snapshotOf(s)),
            future: rest,
            selectedIds: [],
            editingTextId: null,
            pending: null,
          };
        }),
    };
  });
}
