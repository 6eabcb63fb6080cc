// One capture of the history grid: its thumbnail (loaded when it comes near the visible area), a badge
// for recordings, its size and time.
import { memo, useEffect, useRef, useState, type CSSProperties, type DragEvent, type MouseEvent, type RefObject } from "react";
import { drag } from "../../../shell";
import type { HistoryEntry } from "../../../shared/types";
import { PlayTriangle } from "../icons";
import { tileTime } from "./format";
import type { ThumbnailQueue } from "./thumbnailQueue";

/** What the tile shows. A video without a thumbnail shows the placeholder: its file is no image to read. */
export function thumbnailSource(row: Pick<HistoryEntry, "thumbPath" | "path" | "captureType">): string | null {
  if (row.thumbPath) return row.thumbPath;
  return row.captureType === "video" ? null : row.path;
}

/** Tiles start loading this far before they scroll into view. */
const LOAD_MARGIN_PX = 300;

function useNear(ref: RefObject<HTMLElement | null>, root: HTMLElement | null, already: boolean): boolean {
  const [near, setNear] = useState(already);
  useEffect(() => {
    if (near) return;
    const element = ref.current;
    if (!element || typeof IntersectionObserver === "undefined") {
      setNear(true);
      return;
    }
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) {
          setNear(true);
          observer.disconnect();
        }
      },
      { root, rootMargin: `${LOAD_MARGIN_PX}px` },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref, root, near]);
  return near;
}

export interface HistoryTileProps {
  row: HistoryEntry;
  selected: boolean;
  queue: ThumbnailQueue;
  /** Bumped when the cache was dropped: the tile reads its thumbnail again. */
  generation: number;
  scrollRoot: HTMLElement | null;
  onSelect(row: HistoryEntry, e: MouseEvent): void;
  onOpen(row: HistoryEntry): void;
  onMenu(row: HistoryEntry, e: MouseEvent): void;
}

const badgeStyle: CSSProperties = {
  position: "absolute",
  left: 6,
  bottom: 6,
  padding: "1px 6px",
  borderRadius: 4,
  background: "rgba(0, 0, 0, .66)",
  color: "#FFFFFF",
  fontSize: 9.5,
  fontWeight: 700,
  display: "flex",
  alignItems: "center",
  gap: 3,
};

export const HistoryTile = memo(function HistoryTile({ row, selected, queue, generation, scrollRoot, onSelect, onOpen, onMenu }: HistoryTileProps) {
  const ref = useRef<HTMLDivElement>(null);
  const source = thumbnailSource(row);
  const [src, setSrc] = useState<string | null>(() => (source ? (queue.cached(source) ?? null) : null));
  const near = useNear(ref, scrollRoot, source !== null && queue.cached(source) !== undefined);

  useEffect(() => {
    if (!source) {
      setSrc(null);
      return;
    }
    const hit = queue.cached(source);
    if (hit !== undefined) {
      setSrc(hit);
      return;
    }
    if (!near) return;
    // Until the new read answers, an old thumbnail stays in place rather than flashing blank.
    return queue.request(source, setSrc);
  }, [source, near, queue, generation]);

  const time = tileTime(row.createdAt);
  const kindBadge = row.captureType === "gif" ? "GIF" : row.captureType === "video" ? "VIDEO" : null;

  const onDragStart = (e: DragEvent) => {
    // The file leaves through a native drag; the page's own would only carry the image element.
    e.preventDefault();
    drag
      .startDrag({ item: [row.path], icon: row.thumbPath ?? row.path })
      .catch((err) => console.error(`drag-out of ${row.path} failed: ${String(err)}`));
  };

  const tileStyle: CSSProperties = {
    position: "relative",
    borderRadius: "var(--radius-button)",
    overflow: "hidden",
    background: "var(--bg-panel)",
    border: `1px solid ${selected ? "var(--accent)" : "var(--border)"}`,
    outline: selected ? "1px solid var(--accent)" : "none",
    boxShadow: selected ? "0 0 0 3px var(--accent-subtle)" : "var(--shadow-sm)",
    cursor: "default",
  };

  return (
    <div
      ref={ref}
      data-tile={row.id}
      data-selected={selected}
      role="option"
      aria-selected={selected}
      title={`${row.width} × ${row.height} · ${time}`}
      style={tileStyle}
      draggable
      onDragStart={onDragStart}
      onClick={(e) => onSelect(row, e)}
      onDoubleClick={() => onOpen(row)}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
        onMenu(row, e);
      }}
    >
      <div style={{ position: "relative", aspectRatio: "16 / 10", background: "var(--bg-hover)" }}>
        {src && (
          <img
            src={src}
            alt=""
            draggable={false}
            style={{ position: "absolute", inset: 0, width: "100%", height: "100%", objectFit: "cover" }}
          />
        )}
        {kindBadge && (
          <span style={badgeStyle}>
            {kindBadge === "VIDEO" && <PlayTriangle />}
            {kindBadge}
          </span>
        )}
      </div>
      <div style={{ display: "flex", justifyContent: "space-between", gap: 6, padding: "6px 8px", fontSize: 11, color: "var(--text-secondary)" }}>
        <span>
          {row.width}×{row.height}
        </span>
        <span>{time}</span>
      </div>
    </div>
  );
});
