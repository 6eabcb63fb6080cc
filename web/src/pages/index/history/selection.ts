// Multi-selection of history tiles: plain, Ctrl (or the command key) and Shift clicks, as file managers do.

export interface Selection {
  ids: ReadonlySet<number>;
  /** The last tile clicked plainly or with Ctrl; Shift ranges start here. */
  anchor: number | null;
}

export const EMPTY_SELECTION: Selection = { ids: new Set(), anchor: null };

export interface ClickModifiers {
  /** Ctrl, or the platform's command key. */
  toggle: boolean;
  range: boolean;
}

/** The selection after a click on the tile `id`; `visible` is the visible tiles' ids in list order. */
export function clickTile(selection: Selection, id: number, modifiers: ClickModifiers, visible: readonly number[]): Selection {
  if (modifiers.range && selection.anchor !== null) {
    const from = visible.indexOf(selection.anchor);
    const to = visible.indexOf(id);
    // With the anchor or the tile out of sight, the click counts as a Ctrl or a plain click.
    if (from >= 0 && to >= 0) {
      const [lo, hi] = from <= to ? [from, to] : [to, from];
      return { ids: new Set(visible.slice(lo, hi + 1)), anchor: selection.anchor };
    }
  }
  if (modifiers.toggle) {
    const ids = new Set(selection.ids);
    if (ids.has(id)) ids.delete(id);
    else ids.add(id);
    return { ids, anchor: id };
  }
  return { ids: new Set([id]), anchor: id };
}

/** A right click on a tile outside the selection makes it the only one; inside it, nothing changes. */
export function contextClickTile(selection: Selection, id: number): Selection {
  return selection.ids.has(id) ? selection : { ids: new Set([id]), anchor: id };
}

/** Drops the ids that are no longer visible (after a reload). The same object when nothing changes. */
export function keepVisible(selection: Selection, visible: readonly number[]): Selection {
  const shown = new Set(visible);
  const ids = [...selection.ids].filter((id) => shown.has(id));
  return ids.length === selection.ids.size ? selection : { ids: new Set(ids), anchor: selection.anchor };
}
