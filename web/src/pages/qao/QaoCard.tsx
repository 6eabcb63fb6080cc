// The card of the latest capture: thumbnail, size and name, the actions of its kind, the "More" menu and
// the countdown bar.
import { motion } from "framer-motion";
import { useEffect, useRef, useState, type CSSProperties, type DragEvent } from "react";
import { dialog, drag } from "../../shell";
import {
  copyCapture,
  deleteCapture,
  openAnnotate,
  openBackground,
  openCapture,
  pinCapture,
  revealCapture,
  saveCaptureAs,
} from "../../shared/commands";
import { Button, LineIcon } from "../../shared/components";
import { fileName, isMovingKind } from "../../shared/fileName";
import type { LastCapture } from "../../shared/types";
import type { Countdown } from "./countdown";
import { saveFilterFor } from "./saveFilter";

export interface QaoCardProps {
  capture: LastCapture;
  countdown: Countdown;
  fraction: number;
  close(): void;
}

interface MenuEntry {
  label: string;
  /** Names the item in the console line of a failure. */
  name: string;
  danger?: boolean;
  run(path: string): Promise<unknown>;
}

const FOLDER: MenuEntry = { label: "Open folder", name: "folder", run: revealCapture };
const PIN: MenuEntry = { label: "Pin to screen", name: "pin", run: pinCapture };
const BACKGROUND: MenuEntry = { label: "Background…", name: "background", run: openBackground };
const DELETE: MenuEntry = { label: "Delete", name: "delete", danger: true, run: deleteCapture };

export function menuEntries(kind: string): MenuEntry[] {
  return isMovingKind(kind) ? [FOLDER, DELETE] : [FOLDER, PIN, BACKGROUND, DELETE];
}

const cardStyle: CSSProperties = {
  position: "absolute",
  right: 16,
  bottom: 16,
  width: 280,
  padding: 10,
  borderRadius: "var(--radius-overlay)",
  background: "var(--bg-float)",
  border: "1px solid var(--border)",
  boxShadow: "var(--shadow-overlay)",
  backdropFilter: "blur(24px)",
  WebkitBackdropFilter: "blur(24px)",
  color: "var(--text-primary)",
  display: "flex",
  flexDirection: "column",
  gap: 8,
};

const badgeStyle: CSSProperties = {
  position: "absolute",
  left: 8,
  top: 8,
  padding: "1px 6px",
  borderRadius: 4,
  background: "rgba(0, 0, 0, .66)",
  color: "#FFFFFF",
  fontSize: 10,
  fontWeight: 700,
  display: "flex",
  alignItems: "center",
  gap: 3,
};

const playStyle: CSSProperties = {
  position: "absolute",
  left: "50%",
  top: "50%",
  width: 40,
  height: 40,
  marginLeft: -20,
  marginTop: -20,
  borderRadius: "50%",
  background: "rgba(0, 0, 0, .55)",
  color: "#FFFFFF",
  display: "flex",
  alignItems: "center",
  justifyContent: "center",
  pointerEvents: "none",
};

const Play = ({ size }: { size: number }) => (
  <LineIcon size={size} viewBox="0 0 8 8" stroke="none">
    <path d="M1.5 0.8l6 3.2-6 3.2z" fill="currentColor" />
  </LineIcon>
);

const MoreIcon = () => (
  <LineIcon stroke="none">
    <circle cx="3.5" cy="8" r="1.4" fill="currentColor" />
    <circle cx="8" cy="8" r="1.4" fill="currentColor" />
    <circle cx="12.5" cy="8" r="1.4" fill="currentColor" />
  </LineIcon>
);

export function QaoCard({ capture, countdown, fraction, close }: QaoCardProps) {
  const { path, kind } = capture;
  const moving = isMovingKind(kind);
  const name = fileName(path);
  const [menuOpen, setMenuOpenState] = useState(false);
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  const setMenuOpen = (open: boolean) => {
    if (open === menuOpen) return;
    if (open) countdown.pause("menu");
    else countdown.resume("menu", performance.now(), true);
    setMenuOpenState(open);
  };

  // Annotate, Open and Save close the window only once they succeeded; a failure leaves it counting down.
  const annotate = () => openAnnotate(path).then(close, (err) => console.error(`annotate failed: ${String(err)}`));
  const open = () => openCapture(path).then(close, (err) => console.error(`open failed: ${String(err)}`));
  const primary = moving ? open : annotate;

  const copy = () =>
    copyCapture(path).then(
      () => {
        setCopied(true);
        clearTimeout(copiedTimer.current);
        copiedTimer.current = setTimeout(() => setCopied(false), 1200);
      },
      (err) => console.error(`copy failed: ${String(err)}`),
    );

  const save = async () => {
    countdown.pause("dialog");
    let dest: string | null = null;
    try {
      dest = await dialog.save({ defaultPath: name, filters: [saveFilterFor(path)] });
    } catch (err) {
      console.error(`save dialog failed: ${String(err)}`);
    } finally {
      countdown.resume("dialog", performance.now(), true);
    }
    if (dest === null) return;
    saveCaptureAs(path, dest).then(close, (err) => console.error(`save failed: ${String(err)}`));
  };

  const choose = (entry: MenuEntry) => {
    setMenuOpen(false);
    entry
      .run(path)
      .catch((err) => console.error(`${entry.name} failed: ${String(err)}`))
      .finally(close);
  };

  const onDragStart = (e: DragEvent) => {
    e.preventDefault();
    countdown.pause("drag");
    // The first thing the drag reports is its end: the capture went somewhere, or the user let go.
    drag.startDrag({ item: [path], icon: path }, () => close()).catch((err) => {
      countdown.resume("drag", performance.now(), false);
      console.error(`drag failed: ${String(err)}`);
    });
  };

  return (
    <motion.div
      data-testid="qao-card"
      style={cardStyle}
      initial={{ x: 340, opacity: 0 }}
      animate={{ x: 0, opacity: 1 }}
      transition={{ type: "spring", stiffness: 380, damping: 32 }}
      onMouseEnter={() => countdown.setHover(true, performance.now())}
      onMouseLeave={() => {
        countdown.setHover(false, performance.now());
        setMenuOpen(false);
      }}
    >
      <div
        role="button"
        tabIndex={0}
        draggable
        title={moving ? "Open in player — or drag the file into another app" : "Open in editor — or drag the file into another app"}
        style={{ position: "relative", borderRadius: 10, overflow: "hidden", cursor: "pointer", background: "var(--bg-hover)" }}
        onClick={primary}
        onKeyDown={(e) => {
          if (e.key === "Enter" || e.key === " ") primary();
        }}
        onDragStart={onDragStart}
      >
        <img
          src={capture.thumbDataUrl}
          alt={moving ? `Captured ${kind}` : "Captured screenshot"}
          draggable={false}
          style={{ display: "block", width: "100%", maxHeight: 168, objectFit: "cover" }}
        />
        {moving && (
          <>
            <span style={badgeStyle}>
              {kind === "video" && <Play size={7} />}
              {kind.toUpperCase()}
            </span>
            <span style={playStyle}>
              <Play size={16} />
            </span>
          </>
        )}
      </div>

      <div
        data-testid="qao-caption"
        style={{ fontSize: "var(--fs-xs)", color: "var(--text-secondary)", whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis" }}
      >
        {capture.width} × {capture.height} · {name}
      </div>

      <div style={{ position: "relative", display: "flex", gap: 6 }}>
        {moving ? (
          <Button variant="primary" size="sm" style={{ flex: 1 }} onClick={open}>
            Open
          </Button>
        ) : (
          <>
            <Button variant="primary" size="sm" style={{ flex: 1 }} onClick={annotate}>
              Annotate
            </Button>
            <Button size="sm" style={{ flex: 1 }} onClick={copy}>
              {copied ? "✓ Copied!" : "Copy"}
            </Button>
          </>
        )}
        <Button size="sm" style={{ flex: 1 }} onClick={save}>
          Save
        </Button>
        <Button
          size="sm"
          style={{ width: 36, padding: 0, flex: "none" }}
          title="More"
          aria-label="More"
          aria-haspopup="menu"
          aria-expanded={menuOpen}
          onClick={() => setMenuOpen(!menuOpen)}
        >
          <MoreIcon />
        </Button>
        {menuOpen && (
          <div
            role="menu"
            style={{
              position: "absolute",
              right: 0,
              bottom: "calc(100% + 6px)",
              minWidth: 160,
              padding: 4,
              background: "var(--bg-menu)",
              border: "1px solid var(--border)",
              borderRadius: "var(--radius-panel)",
              boxShadow: "var(--shadow-md)",
              animation: "ss-pop 0.1s var(--ease-out)",
              zIndex: 10,
            }}
          >
            {menuEntries(kind).map((entry) => (
              <button
                key={entry.name}
                type="button"
                role="menuitem"
                className={entry.danger ? "ss-menuitem ss-menuitem--danger" : "ss-menuitem"}
                onClick={() => choose(entry)}
              >
                {entry.label}
              </button>
            ))}
          </div>
        )}
      </div>

      <div style={{ height: 3, borderRadius: 2, background: "var(--bg-hover)", overflow: "hidden" }}>
        <div
          data-testid="qao-progress"
          style={{ height: "100%", width: `${fraction * 100}%`, borderRadius: 2, background: "var(--accent)", transition: "width 80ms linear" }}
        />
      </div>
    </motion.div>
  );
}
