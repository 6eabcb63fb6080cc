import { beforeEach, describe, expect, it } from "vitest";
import { DEFAULT_PREFS, PREFS_KEY, loadPrefs } from "../../../src/pages/annotate/doc/prefs";
import { createAnnotationStore, type AnnotationStore } from "../../../src/pages/annotate/doc/store";
import type { Annotation } from "../../../src/pages/annotate/doc/types";
import { placeText } from "../../../src/pages/annotate/doc/kinds/text";
import { commitText } from "../../../src/pages/annotate/tools/text";

const rect = (id: string, x = 0, fill: string | null = null): Annotation => ({
  id,
  type: "rect",
  x,
  y: 0,
  width: 10,
  height: 10,
  color: "#000000",
  strokeWidth: 4,
  fill,
});
const arrow = (id: string): Annotation => ({ id, type: "arrow", points: [0, 0, 10, 10], color: "#000000", strokeWidth: 4 });

let store: AnnotationStore;
let written: unknown[];
beforeEach(() => {
  written = [];
  store = createAnnotationStore({ prefs: { ...DEFAULT_PREFS }, persist: (p) => written.push(p) });
});
const s = () => store.getState();

describe("history", () => {
  it("keeps at most 100 snapshots: 101 changes can be undone 100 times", () => {
    for (let i = 0; i < 101; i++) s().add(rect("r" + i));
    expect(s().past.length).toBe(100);
    for (let i = 0; i < 105; i++) s().undo();
    expect(s().annotations.map((a) => a.id)).toEqual(["r0"]);
    expect(s().future.length).toBe(100);
  });

  it("undoes and redoes a crop, emptying the selection", () => {
    s().add(rect("a"));
    s().applyCrop({ x: 10, y: 10, width: 50, height: 40 });
    expect([s().crop, s().tool]).toEqual([{ x: 10, y: 10, width: 50, height: 40 }, "select"]);
    s().undo();
    expect(s().crop).toBeNull();
    s().redo();
    expect(s().crop).toEqual({ x: 10, y: 10, width: 50, height: 40 });
    expect(s().selectedIds).toEqual([]);
  });

  it("makes one entry for a drag however many transient steps it has, and a new change drops the redo stack", () => {
    s().add(rect("a"));
    s().beginHistory();
    for (let x = 1; x <= 5; x++) s().patchTransient("a", { x });
    s().endHistory();
    expect(s().past.length).toBe(2);
    s().undo();
    expect((s().annotations[0] as { x: number }).x).toBe(0);
    expect(s().future.length).toBe(1);
    s().nudgeSelected(1, 1);
    s().select("a");
    s().nudgeSelected(1, 1);
    expect(s().future).toEqual([]);
  });

  it("never changes a snapshot when the document changes later", () => {
    s().add(arrow("a"));
    s().select("a");
    s().nudgeSelected(5, 0);
    s().duplicateSelected();
    const first = JSON.stringify(s().past[1]);
    s().nudgeSelected(3, 3);
    s().setColor("#00FF00");
    expect(JSON.stringify(s().past[1])).toBe(first);
  });

  it("undo and redo clear the selection, the edited text and an open entry", () => {
    s().add(rect("a"));
    s().setEditingText("a");
    s().beginHistory();
    s().undo();
    expect([s().selectedIds, s().editingTextId, s().pending]).toEqual([[], null, null]);
  });
});

describe("style changes", () => {
  it("records a colour, size or fill change only when a selected annotation changes", () => {
    s().add(rect("a"));
    s().select(null);
    s().setColor("#00FF00");
    s().setStrokeWidth(6);
    s().setFilled(true);
    expect(s().past.length).toBe(1);
    expect(written.length).toBe(3);
    s().select("a");
    s().setColor("#00FF00");
    expect(s().past.length).toBe(2);
    s().setColor("#00FF00");
    expect(s().past.length).toBe(2);
  });

  it("applies the size step per kind at the size scale", () => {
    s().setSizeScale(2);
    const list: Annotation[] = [
      rect("r"),
      { id: "t", type: "text", x: 0, y: 0, text: "a", fontSize: 10, color: "#000" },
      { id: "c", type: "counter", x: 0, y: 0, n: 1, color: "#000" },
      { id: "b", type: "blur", x: 0, y: 0, width: 5, height: 5 },
      { id: "s", type: "spotlight", x: 0, y: 0, width: 5, height: 5 },
    ];
    s().hydrate(list);
    s().selectAll();
    s().setStrokeWidth(6);
    const [r, t, c, b, sp] = s().annotations as any[];
    expect([r.strokeWidth, t.fontSize, c.radius, b.strength, sp]).toEqual([12, 96, 42, 1.5, list[4]]);
  });

  it("gives a filled box the new colour as its fill and fills or empties boxes with the toggle", () => {
    s().hydrate([rect("filled", 0, "#000000"), rect("open")]);
    s().selectAll();
    s().setColor("#FF9F0A");
    expect(s().annotations.map((a: any) => a.fill)).toEqual(["#FF9F0A", null]);
    s().setFilled(true);
    expect(s().annotations.map((a: any) => a.fill)).toEqual(["#FF9F0A", "#FF9F0A"]);
    s().setFilled(false);
    expect(s().annotations.map((a: any) => a.fill)).toEqual([null, null]);
  });

  it("reads stored preferences over the defaults, an ill-typed member keeping its default", () => {
    window.localStorage.setItem(PREFS_KEY, JSON.stringify({ color: "#007AFF", strokeWidth: "big", filled: true }));
    expect(loadPrefs()).toEqual({ color: "#007AFF", strokeWidth: 4, filled: true });
    window.localStorage.setItem(PREFS_KEY, "{");
    expect(loadPrefs()).toEqual(DEFAULT_PREFS);
  });
});

describe("selection", () => {
  it("toggles with Shift and selects alone without", () => {
    s().hydrate([rect("a"), rect("b")]);
    s().select("a");
    s().select("b", true);
    expect(s().selectedIds).toEqual(["a", "b"]);
    s().select("a", true);
    expect(s().selectedIds).toEqual(["b"]);
    s().select("a");
    expect(s().selectedIds).toEqual(["a"]);
    s().setTool("pencil");
    expect(s().selectedIds).toEqual([]);
  });
});

describe("counters", () => {
  it("renumbers on delete but not on add, and continues after the highest number", () => {
    s().addCounter(0, 0);
    s().addCounter(10, 0);
    s().addCounter(20, 0);
    s().select(s().annotations[1].id);
    s().deleteSelected();
    expect(s().annotations.map((a: any) => a.n)).toEqual([1, 2]);
    s().addCounter(30, 0);
    expect(s().annotations.map((a: any) => a.n)).toEqual([1, 2, 3]);
  });

  it("duplicates counter 2 of three as counter 4 moved by 16, 16", () => {
    for (const x of [0, 10, 20]) s().addCounter(x, 5);
    const second = s().annotations[1];
    s().select(second.id);
    s().duplicateSelected();
    const copy = s().annotations[3] as any;
    expect([copy.n, copy.x, copy.y, copy.id === second.id]).toEqual([4, 26, 21, false]);
    expect(s().selectedIds).toEqual([copy.id]);
    expect(s().counterNext).toBe(5);
  });

  it("continues after the highest saved number when hydrated", () => {
    s().hydrate([{ id: "c", type: "counter", x: 0, y: 0, n: 7, color: "#000" }]);
    expect(s().counterNext).toBe(8);
    expect([s().past, s().future]).toEqual([[], []]);
  });

  it("moves a duplicated line by its offset and gives it its own points", () => {
    s().hydrate([arrow("a")]);
    s().select("a");
    s().duplicateSelected();
    const [orig, copy] = s().annotations as any[];
    expect([copy.x, copy.y, copy.points]).toEqual([16, 16, [0, 0, 10, 10]]);
    expect(copy.points).not.toBe(orig.points);
  });
});

describe("text editing", () => {
  it("leaves no text and no history entry for a new text committed blank", () => {
    const id = placeText(store, 5, 5);
    expect(s().editingTextId).toBe(id);
    commitText(store, id, "   ", true);
    expect([s().annotations, s().past, s().editingTextId, s().pending]).toEqual([[], [], null, null]);
  });

  it("stores a new text as one history entry", () => {
    const id = placeText(store, 5, 5);
    commitText(store, id, "Hello", true);
    expect((s().annotations[0] as any).text).toBe("Hello");
    expect(s().past.length).toBe(1);
    s().undo();
    expect(s().annotations).toEqual([]);
  });

  it("deletes an existing text committed empty; one undo brings it back", () => {
    s().hydrate([{ id: "t", type: "text", x: 0, y: 0, text: "keep", fontSize: 32, color: "#000" }]);
    s().setEditingText("t");
    commitText(store, "t", "", false);
    expect(s().annotations).toEqual([]);
    s().undo();
    expect((s().annotations[0] as any).text).toBe("keep");
  });
});
