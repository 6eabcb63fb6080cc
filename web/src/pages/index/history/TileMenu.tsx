// The context menu of history tiles, opened at the pointer.
import { useRef } from "react";
import { useDismiss } from "../useDismiss";
import { menuPosition, type MenuItem } from "./contextMenu";

export interface TileMenuProps {
  x: number;
  y: number;
  items: MenuItem[];
  onChoose(item: MenuItem): void;
  onClose(): void;
}

export function TileMenu({ x, y, items, onChoose, onClose }: TileMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  useDismiss(ref, true, onClose);
  const { left, top } = menuPosition({ x, y }, items.length, { width: window.innerWidth, height: window.innerHeight });
  return (
    <div
      ref={ref}
      role="menu"
      className="index-menu index-tile-menu"
      style={{ left, top }}
      onContextMenu={(e) => e.preventDefault()}
    >
      {items.map((item) => (
        <button
          key={item.action}
          type="button"
          role="menuitem"
          className={item.danger ? "ss-menuitem ss-menuitem--danger" : "ss-menuitem"}
          onClick={() => {
            onClose();
            onChoose(item);
          }}
        >
          {item.label}
        </button>
      ))}
    </div>
  );
}
