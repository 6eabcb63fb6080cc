// The history browser's small rules: sizes, search, selection and the context menu.
import { describe, expect, it } from "vitest";
import { menuItems, menuPosition } from "../../../src/pages/index/history/contextMenu";
import { formatBytes, searchRows } from "../../../src/pages/index/history/format";
import { thumbnailSource } from "../../../src/pages/index/history/HistoryTile";
import { clickTile, contextClickTile, keepVisible, type Selection } from "../../../src/pages/index/history/selection";
import { extensionOf, fileName } from "../../../src/shared/fileName";

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1535, "1 KB"],
    [1536, "2 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [1_572_864, "1.5 MB"],
    [5 * 1024 ** 3, "5120.0 MB"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe("file names and search", () => {
  it.each([
    ["C:\\Users\\me\\Pictures\\Morvane\\Screenshot 1.png", "Screenshot 1.png", "png"],
    ["/home/me/Pictures/Morvane/Recording 2.MP4", "Recording 2.MP4", "mp4"],
    ["mixed/sep\\name.JPEG", "name.JPEG", "jpeg"],
    ["plain", "plain", ""],
    ["/dir.d/noext", "noext", ""],
    ["/dir/.hidden", ".hidden", ""],
  ])("%s", (path, name, ext) => {
    expect(fileName(path)).toBe(name);
    expect(extensionOf(path)).toBe(ext);
  });

  const rows = [
    { id: 1, path: "/Pictures/Morvane/Screenshot 2026-03-14 at 09.26.53.png" },
    { id: 2, path: "C:\\Pictures\\Morvane\\Recording 2026-03-14 at 10.00.00.gif" },
    { id: 3, path: "/Pictures/screenshots-folder/other.png" },
  ];
  it.each([
    ["SCREENSHOT", [1]],
    ["  recording ", [2]],
    ["   ", [1, 2, 3]],
    ["", [1, 2, 3]],
    ["morvane", []], // folder names do not count
    [".png", [1, 3]],
  ])("search %j shows %j", (search, ids) => {
    expect(searchRows(rows, search).map((r) => r.id)).toEqual(ids);
  });

  it.each([
    [{ captureType: "area", path: "/c/a.png", thumbPath: "/t/a.png" }, "/t/a.png"],
    [{ captureType: "area", path: "/c/a.png", thumbPath: null }, "/c/a.png"],
    [{ captureType: "gif", path: "/c/r.gif", thumbPath: null }, "/c/r.gif"],
    [{ captureType: "video", path: "/c/r.mkv", thumbPath: "/t/r.mkv" }, "/t/r.mkv"],
    // A video file is no image: without a thumbnail the tile stays a placeholder.
    [{ captureType: "video", path: "/c/r.mkv", thumbPath: null }, null],
  ])("thumbnail source of %j", (row, source) => {
    expect(thumbnailSource(row)).toBe(source);
  });
});

describe("selection", () => {
  const visible = [1, 2, 3, 4, 5];
  const sel = (ids: number[], anchor: number | null): Selection => ({ ids: new Set(ids), anchor });
  const plain = { toggle: false, range: false };
  const ctrl = { toggle: true, range: false };
  const shift = { toggle: false, range: true };
  const ctrlShift = { toggle: true, range: true };

  it.each([
    { name: "plain click on an empty selection", from: sel([], null), id: 3, mods: plain, ids: [3], anchor: 3 },
    { name: "plain click replaces", from: sel([1, 2], 2), id: 4, mods: plain, ids: [4], anchor: 4 },
    { name: "ctrl adds", from: sel([3], 3), id: 5, mods: ctrl, ids: [3, 5], anchor: 5 },
    { name: "ctrl removes and moves the anchor", from: sel([3, 5], 5), id: 3, mods: ctrl, ids: [5], anchor: 3 },
    { name: "shift selects forward from the anchor", from: sel([2], 2), id: 4, mods: shift, ids: [2, 3, 4], anchor: 2 },
    { name: "shift selects backward, anchor stays", from: sel([4], 4), id: 1, mods: shift, ids: [1, 2, 3, 4], anchor: 4 },
    { name: "shift replaces an earlier selection", from: sel([1, 5], 3), id: 4, mods: shift, ids: [3, 4], anchor: 3 },
    { name: "shift on the anchor itself", from: sel([1, 2, 3], 1), id: 1, mods: shift, ids: [1], anchor: 1 },
    { name: "shift without an anchor acts as a plain click", from: sel([], null), id: 3, mods: shift, ids: [3], anchor: 3 },
    { name: "shift with a hidden anchor acts as a plain click", from: sel([9], 9), id: 3, mods: shift, ids: [3], anchor: 3 },
    { name: "ctrl+shift with a hidden anchor toggles", from: sel([9], 9), id: 3, mods: ctrlShift, ids: [9, 3], anchor: 3 },
    { name: "ctrl+shift with a visible anchor selects the range", from: sel([2], 2), id: 3, mods: ctrlShift, ids: [2, 3], anchor: 2 },
  ])("$name", ({ from, id, mods, ids, anchor }) => {
    const next = clickTile(from, id, mods, visible);
    expect([...next.ids].sort()).toEqual([...ids].sort());
    expect(next.anchor).toBe(anchor);
  });

  it("a right click keeps a selection that holds the tile and replaces one that does not", () => {
    const three = sel([1, 2, 3], 1);
    expect(contextClickTile(three, 2)).toBe(three);
    const other = contextClickTile(three, 5);
    expect([...other.ids]).toEqual([5]);
    expect(other.anchor).toBe(5);
  });

  it("a reload drops ids that are no longer visible", () => {
    const before = sel([1, 2, 9], 9);
    const after = keepVisible(before, [1, 2, 3]);
    expect([...after.ids]).toEqual([1, 2]);
    expect(after.anchor).toBe(9);
    expect(keepVisible(after, [1, 2, 3])).toBe(after); // unchanged: the same object, no re-render
  });
});

describe("context menu", () => {
  const labels = (type: string, count: number) => menuItems({ captureType: type }, count).map((i) => i.label);

  it.each([
    ["area", 1, ["Open", "Copy", "Annotate", "Background…", "Pin", "Show in folder", "Delete"]],
    ["scroll", 0, ["Open", "Copy", "Annotate", "Background…", "Pin", "Show in folder", "Delete"]],
    ["gif", 1, ["Open", "Show in folder", "Delete"]],
    ["video", 1, ["Open", "Show in folder", "Delete"]],
    ["area", 3, ["Delete 3 selected"]],
    ["gif", 2, ["Delete 2 selected"]],
  ])("%s with %d selected offers %j", (type, count, want) => {
    expect(labels(type, count)).toEqual(want);
  });

  it("names the failure of each item", () => {
    expect(Object.fromEntries(menuItems({ captureType: "area" }, 1).map((i) => [i.action, i.failure]))).toEqual({
      open: "Couldn't open the capture.",
      copy: "Couldn't copy to clipboard.",
      annotate: "Couldn't open the editor.",
      background: "Couldn't open the background tool.",
      pin: "Couldn't pin the capture.",
      reveal: "Couldn't open the folder.",
      delete: "Couldn't delete the capture.",
    });
    expect(menuItems({ captureType: "area" }, 4)[0].failure).toBe("Couldn't delete 4 item(s).");
  });

  it.each([
    { pointer: { x: 100, y: 80 }, items: 7, want: { left: 100, top: 80 } },
    { pointer: { x: 590, y: 380 }, items: 7, want: { left: 460, top: 160 } },
    { pointer: { x: 590, y: 380 }, items: 1, want: { left: 460, top: 352 } },
  ])("a menu of $items items at $pointer opens at $want in 640 × 400", ({ pointer, items, want }) => {
    expect(menuPosition(pointer, items, { width: 640, height: 400 })).toEqual(want);
  });
});
