// One capture of the history grid: its thumbnail (loaded when it comes near the visible area), a badge
// for recordings, its size and time.
import { memo, useEffect, useRef, useState, type DragEvent, type MouseEvent, type RefObject } from "react";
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

  return (
    <div
      ref={ref}
      data-tile={row.id}
      data-selected={selected}
      role="option"
      aria-selected={selected}
      title={`${row.width} × ${row.height} · ${time}`}
      className="index-tile"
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
      <div className="index-tile__thumb">
        {src && (
          <img
            src={src}
            alt=""
            draggable={false}
            className="index-tile__image"
          />
        )}
        {kindBadge && (
          <span className="index-tile__badge">
            {kindBadge === "VIDEO" && <PlayTriangle />}
            {kindBadge}
          </span>
        )}
      </div>
      <div className="index-tile__caption">
        <span>
          {row.width}×{row.height}
        </span>
        <span>{time}</span>
      </div>
    </div>
  );
});
