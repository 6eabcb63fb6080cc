// The toolbar: tools, colour, size and fill, undo and redo, and the output buttons. Buttons never keep
// the focus, so Space or Enter pressed later cannot press them again.
import { useEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { useStore } from "zustand";
import { useShallow } from "zustand/react/shallow";
import { loadRecentColors, pushRecentColor, RECENT_KEY } from "../doc/prefs";
import type { AnnotationStore } from "../doc/store";
import { TOOLS } from "../doc/kinds";
import { PALETTE, SIZE_STEPS } from "../doc/types";
import { KIND_VIEWS } from "../render/kinds";
import { setPref } from "../../../shared/prefs";
import { BackgroundIcon, CopyIcon, CROP_ICON, ExportIcon, RedoIcon, SELECT_ICON, UndoIcon } from "./icons";

export type Popover = "color" | "size" | "export" | null;

export interface ToolbarProps {
  store: AnnotationStore;
  popover: Popover;
  setPopover(p: Popover): void;
  jpegQuality: number;
  setJpegQuality(q: number): void;
  onCopy(): void;
  onBackground(): void;
  onExportPng(): void;
  onExportJpeg(): void;
  onExportProject(): void;
  onDone(): void;
}

const CUSTOM_DELAY_MS = 150;
const noFocus = (e: React.MouseEvent) => e.preventDefault();

function Separator() {
  return <div className="annotate-separator" />;
}

function TButton(props: { title: string; active?: boolean; disabled?: boolean; onClick(): void; children: ReactNode; label?: string }) {
  return (
    <button
      className="ss-tbtn"
      title={props.title}
      aria-label={props.label ?? props.title}
      data-active={props.active ? "true" : undefined}
      disabled={props.disabled}
      onMouseDown={noFocus}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}

function PopoverPanel({ children, minWidth }: { children: ReactNode; minWidth?: number }) {
  return (
    <div className="annotate-popover" data-testid="popover" style={{ minWidth }}>
      {children}
    </div>
  );
}

const swatch = (size: number, color: string, ring: string, ringWidth: number): CSSProperties => ({
  width: size,
  height: size,
  background: color,
  boxShadow: `0 0 0 ${ringWidth}px ${ring}`,
});

export function Toolbar(p: ToolbarProps) {
  const { tool, color, strokeWidth, filled, canUndo, canRedo } = useStore(
    p.store,
    useShallow((s) => ({
      tool: s.tool,
      color: s.color,
      strokeWidth: s.strokeWidth,
      filled: s.filled,
      canUndo: s.past.length > 0,
      canRedo: s.future.length > 0,
    })),
  );
  const [recent, setRecent] = useState<string[]>(loadRecentColors);
  const [preview, setPreview] = useState<string | null>(null);
  const customTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const barRef = useRef<HTMLDivElement>(null);
  useEffect(() => () => clearTimeout(customTimer.current), []);

  // A press outside the toolbar closes the pop-over.
  useEffect(() => {
    if (!p.popover) return;
    const onDown = (e: MouseEvent) => {
      if (barRef.current && !barRef.current.contains(e.target as Node)) p.setPopover(null);
    };
    window.addEventListener("mousedown", onDown, true);
    return () => window.removeEventListener("mousedown", onDown, true);
  }, [p.popover, p.setPopover]);

  const chooseColor = (c: string) => {
    p.store.getState().setColor(c);
    const next = pushRecentColor(recent, c);
    setRecent(next);
    setPref(RECENT_KEY, next);
    setPreview(null);
    p.setPopover(null);
  };
  const toggle = (which: Exclude<Popover, null>) => p.setPopover(p.popover === which ? null : which);
  const shown = preview ?? color;
  const inputValue = preview ?? (/^#[0-9a-f]{6}$/i.test(color) ? color : "#ff3b30");

  return (
    <div
      ref={barRef}
      data-testid="toolbar"
      className="annotate-toolbar"
    >
      {TOOLS.map((t) => (
        <TButton
          key={t.id}
          title={`${t.label} (${t.key})`}
          label={t.label}
          active={tool === t.id}
          onClick={() => {
            p.setPopover(null);
            p.store.getState().setTool(t.id);
          }}
        >
          {t.id === "select" ? SELECT_ICON : t.id === "crop" ? CROP_ICON : KIND_VIEWS[t.id].icon}
        </TButton>
      ))}
      <Separator />
      <div className="annotate-anchor">
        <TButton title="Color" onClick={() => toggle("color")}>
          <span className="annotate-swatch" style={swatch(14, shown, "rgba(255,255,255,0.7)", 1.5)} />
        </TButton>
        {p.popover === "color" && (
          <PopoverPanel>
            <div className="annotate-palette">
              {PALETTE.map((c) => (
                <button
                  key={c}
                  aria-label={"color " + c}
                  onMouseDown={noFocus}
                  onClick={() => chooseColor(c)}
                  className="annotate-swatch"
                  style={swatch(22, c, c.toLowerCase() === color.toLowerCase() ? "var(--accent)" : "rgba(0,0,0,0.15)", c.toLowerCase() === color.toLowerCase() ? 2 : 1.5)}
                />
              ))}
            </div>
            {recent.length > 0 && (
              <>
                <div className="annotate-recent-caption">Recent</div>
                <div className="annotate-recent">
                  {recent.map((c) => (
                    <button key={c} aria-label={"recent color " + c} onMouseDown={noFocus} onClick={() => chooseColor(c)} className="annotate-swatch" style={swatch(18, c, "rgba(0,0,0,0.15)", 1.5)} />
                  ))}
                </div>
              </>
            )}
            <label className="annotate-custom">
              <input
                type="color"
                aria-label="Custom color"
                value={inputValue}
                className="annotate-custom__input"
                onInput={(e) => {
                  const v = (e.target as HTMLInputElement).value;
                  setPreview(v);
                  clearTimeout(customTimer.current);
                  customTimer.current = setTimeout(() => chooseColor(v), CUSTOM_DELAY_MS);
                }}
                onChange={() => {}}
              />
              Custom…
            </label>
          </PopoverPanel>
        )}
      </div>
      <div className="annotate-anchor">
        <TButton title="Stroke size / text size / redaction strength" onClick={() => toggle("size")}>
          <span className="annotate-stroke" style={{ width: 14, height: Math.max(2, strokeWidth) }} />
        </TButton>
        {p.popover === "size" && (
          <PopoverPanel>
            <div className="annotate-sizes">
              {SIZE_STEPS.map((step) => (
                <button
                  key={step}
                  className="ss-tbtn annotate-size"
                  aria-label={"stroke " + step}
                  data-active={strokeWidth === step ? "true" : undefined}
                  onMouseDown={noFocus}
                  onClick={() => p.store.getState().setStrokeWidth(step)}
                >
                  <span className="annotate-stroke" style={{ width: 16, height: step }} />
                </button>
              ))}
            </div>
          </PopoverPanel>
        )}
      </div>
      <TButton title="Fill shape" active={filled} onClick={() => p.store.getState().setFilled(!filled)}>
        <span className="annotate-fill" style={{ background: filled ? "currentColor" : "transparent" }} />
      </TButton>
      <Separator />
      <TButton title="Undo (Ctrl+Z)" disabled={!canUndo} onClick={() => p.store.getState().undo()}>
        <UndoIcon />
      </TButton>
      <TButton title="Redo (Ctrl+Shift+Z)" disabled={!canRedo} onClick={() => p.store.getState().redo()}>
        <RedoIcon />
      </TButton>
      <Separator />
      <TButton title="Copy to clipboard (Ctrl+C)" onClick={p.onCopy}>
        <CopyIcon />
      </TButton>
      <TButton title="Background tool" onClick={p.onBackground}>
        <BackgroundIcon />
      </TButton>
      <div className="annotate-anchor">
        <TButton title="Export" onClick={() => toggle("export")}>
          <ExportIcon />
        </TButton>
        {p.popover === "export" && (
          <PopoverPanel minWidth={240}>
            <button className="ss-menuitem" onMouseDown={noFocus} onClick={() => (p.setPopover(null), p.onExportPng())}>
              Export PNG…
            </button>
            <button className="ss-menuitem" onMouseDown={noFocus} onClick={() => (p.setPopover(null), p.onExportJpeg())}>
              Export JPEG…
            </button>
            <div className="annotate-quality">
              <input
                type="range"
                aria-label="JPEG quality"
                min={50}
                max={100}
                step={1}
                value={Math.round(p.jpegQuality * 100)}
                onChange={(e) => p.setJpegQuality(Number(e.target.value) / 100)}
              />
              <span>{Math.round(p.jpegQuality * 100)}%</span>
            </div>
            <button className="ss-menuitem" onMouseDown={noFocus} onClick={() => (p.setPopover(null), p.onExportProject())}>
              Save project (.morvane)…
            </button>
          </PopoverPanel>
        )}
      </div>
      <button
        className="ss-btn ss-btn--primary ss-btn--sm annotate-done"
        title="Done — save & copy (Ctrl+S)"
        onMouseDown={noFocus}
        onClick={p.onDone}
      >
        Done
      </button>
    </div>
  );
}
