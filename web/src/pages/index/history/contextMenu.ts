// The items of a tile's context menu and where the menu opens.
import { isMovingKind } from "../../../shared/fileName";
import type { HistoryEntry } from "../../../shared/types";

export type TileAction = "open" | "copy" | "annotate" | "background" | "pin" | "reveal" | "delete" | "delete-selection";

export interface MenuItem {
  action: TileAction;
  label: string;
  danger?: boolean;
  /** The error toast when its command fails. */
  failure: string;
  stillsOnly?: boolean;
}

const SINGLE_ITEMS: readonly MenuItem[] = [
  { action: "open", label: "Open", failure: "Couldn't open the capture." },
  { action: "copy", label: "Copy", failure: "Couldn't copy to clipboard.", stillsOnly: true },
  { action: "annotate", label: "Annotate", failure: "Couldn't open the editor.", stillsOnly: true },
  { action: "background", label: "Background…", failure: "Couldn't open the background tool.", stillsOnly: true },
  { action: "pin", label: "Pin", failure: "Couldn't pin the capture.", stillsOnly: true },
  { action: "reveal", label: "Show in folder", failure: "Couldn't open the folder." },
  { action: "delete", label: "Delete", danger: true, failure: "Couldn't delete the capture." },
];

/** With several tiles selected the menu only deletes them; otherwise it acts on the clicked row. */
export function menuItems(row: Pick<HistoryEntry, "captureType">, selectedCount: number): MenuItem[] {
  if (selectedCount > 1) {
    return [
      {
        action: "delete-selection",
        label: `Delete ${selectedCount} selected`,
        danger: true,
        failure: `Couldn't delete ${selectedCount} item(s).`,
      },
    ];
  }
  const moving = isMovingKind(row.captureType);
  return SINGLE_ITEMS.filter((item) => !(moving && item.stillsOnly));
}

export const MENU_ITEM_HEIGHT_PX = 32;

/** The pointer position, pulled back so that a menu of that many items stays inside the window. */
export function menuPosition(
  pointer: { x: number; y: number },
  itemCount: number,
  viewport: { width: number; height: number },
): { left: number; top: number } {
  return {
    left: Math.min(pointer.x, viewport.width - 180),
    top: Math.min(pointer.y, viewport.height - MENU_ITEM_HEIGHT_PX * itemCount - 16),
  };
}
