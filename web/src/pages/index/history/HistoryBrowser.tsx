// The capture history: filters, search, date range, day groups of tiles, selection, context menu, and the
// footer with the storage figure or the selection's actions.
import { useCallback, useEffect, useMemo, useState, type MouseEvent } from "react";
import {
  copyCapture,
  historyClear,
  historyDelete,
  historyDeleteMany,
  openAnnotate,
  openBackground,
  openCapture,
  pinCapture,
  readImageDataUrl,
  revealCapture,
} from "../../../shared/commands";
import { Button } from "../../../shared/components";
import type { HistoryEntry } from "../../../shared/types";
import { reportFailure, toastStore } from "../toasts/toastStore";
import { ClearAllButton } from "./ClearAllButton";
import { menuItems, type MenuItem } from "./contextMenu";
import { groupByDay } from "./dates";
import { formatBytes, searchRows } from "./format";
import { HistoryTile } from "./HistoryTile";
import { clickTile, contextClickTile, EMPTY_SELECTION, keepVisible, type Selection } from "./selection";
import { ThumbnailQueue } from "./thumbnailQueue";
import { TileMenu } from "./TileMenu";
import { useHistory, type HistoryFilterState } from "./useHistory";

export const TYPE_CHIPS: ReadonlyArray<{ label: string; captureType: string | null }> = [
  { label: "All", captureType: null },
  { label: "Area", captureType: "area" },
  { label: "Fullscreen", captureType: "fullscreen" },
  { label: "Window", captureType: "window" },
  { label: "GIF", captureType: "gif" },
  { label: "Video", captureType: "video" },
  { label: "Scroll", captureType: "scroll" },
];

export const THUMB_FAILURE_TEXT = "Some thumbnails couldn't be loaded.";

const thumbnails = new ThumbnailQueue({
  read: readImageDataUrl,
  onGiveUp: (path, err) => {
    console.error(`thumbnail ${path}: ${String(err)}`);
    toastStore.getState().push(THUMB_FAILURE_TEXT, "error", "thumb-load");
  },
});

interface OpenMenu {
  x: number;
  y: number;
  row: HistoryEntry;
  items: MenuItem[];
}

function isTextField(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && (target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.isContentEditable);
}

export function HistoryBrowser() {
  const [filter, setFilter] = useState<HistoryFilterState>({ captureType: null, fromDate: null, toDate: null });
  const [search, setSearch] = useState("");
  const [selection, setSelection] = useState<Selection>(EMPTY_SELECTION);
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const [thumbGeneration, setThumbGeneration] = useState(0);
  const [scrollRoot, setScrollRoot] = useState<HTMLDivElement | null>(null);

  // An edited capture keeps its name, so its cached thumbnail would outlive the edit: drop the cache on
  // every change and let the tiles read again.
  const onChanged = useCallback(() => {
    thumbnails.invalidate();
    setThumbGeneration((n) => n + 1);
  }, []);
  const { rows, storage, loaded } = useHistory(filter, onChanged);

  const visible = useMemo(() => searchRows(rows, search), [rows, search]);
  const visibleIds = useMemo(() => visible.map((r) => r.id), [visible]);
  const groups = groupByDay(visible, new Date());

  // After a reload, ids that are gone from view leave the selection.
  useEffect(() => {
    setSelection((s) => keepVisible(s, visibleIds));
    // Only reloads prune; typing a search does not.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [rows]);

  const deleteSelection = useCallback(() => {
    const ids = [...selection.ids];
    setSelection(EMPTY_SELECTION);
    historyDeleteMany(ids).catch((err) => reportFailure(`Couldn't delete ${ids.length} item(s).`, err));
  }, [selection]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (selection.ids.size === 0 || menu || isTextField(document.activeElement)) return;
      if (e.key === "Delete") {
        e.preventDefault();
        deleteSelection();
      } else if (e.key === "Escape") {
        setSelection(EMPTY_SELECTION);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [selection, menu, deleteSelection]);

  const onSelect = useCallback(
    (row: HistoryEntry, e: MouseEvent) => {
      setSelection((s) => clickTile(s, row.id, { toggle: e.ctrlKey || e.metaKey, range: e.shiftKey }, visibleIds));
    },
    [visibleIds],
  );

  const onOpen = useCallback((row: HistoryEntry) => {
    openCapture(row.path).catch((err) => reportFailure("Couldn't open the capture.", err));
  }, []);

  const onMenu = useCallback(
    (row: HistoryEntry, e: MouseEvent) => {
      const next = contextClickTile(selection, row.id);
      setSelection(next);
      setMenu({ x: e.clientX, y: e.clientY, row, items: menuItems(row, next.ids.size) });
    },
    [selection],
  );

  const runMenuItem = (row: HistoryEntry, item: MenuItem) => {
    if (item.action === "delete-selection") return deleteSelection();
    const commands: Record<Exclude<MenuItem["action"], "delete-selection">, () => Promise<unknown>> = {
      open: () => openCapture(row.path),
      copy: () => copyCapture(row.path),
      annotate: () => openAnnotate(row.path),
      background: () => openBackground(row.path),
      pin: () => pinCapture(row.path),
      reveal: () => revealCapture(row.path),
      delete: () => historyDelete(row.id),
    };
    commands[item.action]().catch((err) => reportFailure(item.failure, err));
  };

  const setType = (captureType: string | null) => setFilter((f) => ({ ...f, captureType }));
  const trimmedSearch = search.trim();
  const count = selection.ids.size;

  return (
    <section
      aria-label="Capture history"
      className="index-history"
      onContextMenu={(e) => e.preventDefault()}
    >
      <div className="index-filters" role="toolbar" aria-label="History filters">
        {TYPE_CHIPS.map((chip) => {
          const active = filter.captureType === chip.captureType;
          return (
            <button key={chip.label} type="button" className="ss-chip" data-active={active} aria-pressed={active} onClick={() => setType(chip.captureType)}>
              {chip.label}
            </button>
          );
        })}
        <div className="index-grow" />
        <input
          type="search"
          placeholder="Search filename…"
          aria-label="Search captures by filename"
          value={search}
          onChange={(e) => setSearch(e.target.value)}
          className="index-field index-field--search"
        />
        <input
          type="date"
          aria-label="From date"
          value={filter.fromDate ?? ""}
          onChange={(e) => {
            const fromDate = e.target.value || null;
            setFilter((f) => ({ ...f, fromDate }));
          }}
          className="index-field"
        />
        <span aria-hidden="true">–</span>
        <input
          type="date"
          aria-label="To date"
          value={filter.toDate ?? ""}
          onChange={(e) => {
            const toDate = e.target.value || null;
            setFilter((f) => ({ ...f, toDate }));
          }}
          className="index-field"
        />
      </div>

      <div
        ref={setScrollRoot}
        role="listbox"
        aria-multiselectable="true"
        aria-label="Captures"
        className="index-captures"
        onClick={(e) => {
          if (count > 0 && !(e.target instanceof Element && e.target.closest("[data-tile]"))) setSelection(EMPTY_SELECTION);
        }}
      >
        {groups.map((group, i) => (
          <div key={`${i}-${group.label}`} role="group" aria-label={group.label}>
            <div className="index-group">{group.label}</div>
            <div className="index-grid">
              {group.rows.map((row) => (
                <HistoryTile
                  key={row.id}
                  row={row}
                  selected={selection.ids.has(row.id)}
                  queue={thumbnails}
                  generation={thumbGeneration}
                  scrollRoot={scrollRoot}
                  onSelect={onSelect}
                  onOpen={onOpen}
                  onMenu={onMenu}
                />
              ))}
            </div>
          </div>
        ))}
        {groups.length === 0 && loaded && (
          <p data-testid="history-empty" className="index-empty">
            {trimmedSearch !== "" ? `No captures match “${trimmedSearch}”.` : "No captures yet. Press Print Screen to grab one."}
          </p>
        )}
      </div>

      <footer className="index-footer">
        {count > 0 ? (
          <>
            <span className="index-selected">{count} selected</span>
            <Button variant="ghost" size="sm" onClick={() => setSelection(EMPTY_SELECTION)}>
              Clear selection
            </Button>
            <Button variant="danger" size="sm" onClick={deleteSelection}>
              Delete {count}
            </Button>
          </>
        ) : (
          <>
            <span data-testid="storage" className="index-grow">
              {storage ? `${storage.count} captures · ${formatBytes(storage.bytes)}` : "…"}
            </span>
            <ClearAllButton
              onClear={() => {
                historyClear().catch((err) => reportFailure("Couldn't clear history.", err));
              }}
            />
          </>
        )}
      </footer>

      {menu && (
        <TileMenu x={menu.x} y={menu.y} items={menu.items} onClose={() => setMenu(null)} onChoose={(item) => runMenuItem(menu.row, item)} />
      )}
    </section>
  );
}
