// The card of the latest capture: thumbnail, size and name, the actions of its kind, the "More" menu and
// the countdown bar.
import { motion } from "framer-motion";
import { useEffect, useRef, useState, type DragEvent } from "react";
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
      className="qao-card"
      data-window-shape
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
        className="qao-thumb"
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
          className="qao-thumb__image"
        />
        {moving && (
          <>
            <span className="qao-badge">
              {kind === "video" && <Play size={7} />}
              {kind.toUpperCase()}
            </span>
            <span className="qao-play">
              <Play size={16} />
            </span>
          </>
        )}
      </div>

      <div
        data-testid="qao-caption"
        className="qao-caption"
      >
        {capture.width} × {capture.height} · {name}
      </div>

      <div className="qao-actions">
        {moving ? (
          <Button variant="primary" size="sm" className="qao-action" onClick={open}>
            Open
          </Button>
        ) : (
          <>
            <Button variant="primary" size="sm" className="qao-action" onClick={annotate}>
              Annotate
            </Button>
            <Button size="sm" className="qao-action" onClick={copy}>
              {copied ? "✓ Copied!" : "Copy"}
            </Button>
          </>
        )}
        <Button size="sm" className="qao-action" onClick={save}>
          Save
        </Button>
        <Button
          size="sm"
          className="qao-more"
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
            className="qao-menu"
            data-window-shape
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

      <div className="qao-countdown">
        <div
          data-testid="qao-progress"
          className="qao-countdown__fill"
          style={{ width: `${fraction * 100}%` }}
        />
      </div>
    </motion.div>
  );
}
