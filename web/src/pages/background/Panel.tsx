// The composer's options panel on the right: backdrop, padding, corners, shadow, window frame, ratio, and
// the export buttons at the bottom.
import type { CSSProperties, ReactNode } from "react";
import { Button, Segmented, Toggle } from "../../shared/components";
import {
  ASPECTS,
  BACKDROP_KINDS,
  CUSTOM_GRADIENT,
  GRADIENT_PRESETS,
  RANGES,
  SOLID_SWATCHES,
  WALLPAPERS,
  BLOB_ALPHA,
  withAlpha,
  type BackgroundSettings,
} from "./compose";
import type { UpdateSettings } from "./useBackgroundSettings";

const gridStyle = (columns: number): CSSProperties => ({ gridTemplateColumns: `repeat(${columns}, 1fr)` });

const tileStyle = (background: string, active: boolean, height: number): CSSProperties => ({
  height,
  background,
  boxShadow: active ? "0 0 0 2px var(--accent)" : "inset 0 0 0 1px var(--border)",
});

function Section({ caption, children }: { caption: string; children: ReactNode }) {
  return (
    <section>
      <h2 className="bg-caption">{caption}</h2>
      {children}
    </section>
  );
}

interface SliderProps {
  caption: string;
  label: string;
  value: number;
  min: number;
  max: number;
  onChange: (value: number) => void;
}

function Slider({ caption, label, value, min, max, onChange }: SliderProps) {
  return (
    <Section caption={caption}>
      <input
        type="range"
        aria-label={label}
        min={min}
        max={max}
        step={1}
        value={value}
        className="bg-slider"
        onChange={(e) => onChange(Number(e.target.value))}
      />
    </Section>
  );
}

function ColourField({ label, value, onChange }: { label: string; value: string; onChange: (hex: string) => void }) {
  return (
    <label className="bg-colour">
      <span>{label}</span>
      <input type="color" aria-label={label} value={value.toLowerCase()} className="bg-colour__input" onChange={(e) => onChange(e.target.value)} />
    </label>
  );
}

/** A wallpaper's look in CSS, close enough for a small tile. */
function wallpaperCss(index: number): string {
  const w = WALLPAPERS[index];
  const blobs = w.blobs.map((b) => `radial-gradient(circle at ${b.x * 100}% ${b.y * 100}%, ${withAlpha(b.color, BLOB_ALPHA)}, ${withAlpha(b.color, 0)} 85%)`);
  return `${blobs.join(", ")}, ${w.base}`;
}

export interface PanelProps {
  settings: BackgroundSettings;
  update: UpdateSettings;
  hasPicture: boolean;
  onChooseImage: () => void;
  onAutoBalance: () => void;
  onReset: () => void;
  onCopy: () => void;
  onSave: () => void;
}

export function Panel({ settings, update, hasPicture, onChooseImage, onAutoBalance, onReset, onCopy, onSave }: PanelProps) {
  const s = settings;
  return (
    <aside className="bg-panel" aria-label="Background options">
      <Section caption="Background">
        <div className="bg-chips" role="group" aria-label="Backdrop">
          {BACKDROP_KINDS.map(({ kind, label }) => (
            <button key={kind} type="button" className="ss-chip" data-active={s.kind === kind} aria-pressed={s.kind === kind} onClick={() => update({ kind })}>
              {label}
            </button>
          ))}
        </div>

        {s.kind === "solid" && (
          <div className="bg-below">
            <div className="bg-swatches">
              {SOLID_SWATCHES.map((hex) => (
                <button
                  key={hex}
                  type="button"
                  title={hex}
                  aria-label={`Solid ${hex}`}
                  aria-pressed={s.solid.toUpperCase() === hex}
                  className="bg-tile bg-tile--round"
                  style={tileStyle(hex, s.solid.toUpperCase() === hex, 24)}
                  onClick={() => update({ solid: hex })}
                />
              ))}
            </div>
            <ColourField label="Custom" value={s.solid} onChange={(solid) => update({ solid })} />
          </div>
        )}

        {s.kind === "gradient" && (
          <div className="bg-below">
            <div className="bg-grid" style={gridStyle(5)}>
              {GRADIENT_PRESETS.map((p, i) => (
                <button
                  key={i}
                  type="button"
                  aria-label={`Gradient ${i + 1}`}
                  aria-pressed={s.gradient === i}
                  className="bg-tile"
                  style={tileStyle(`linear-gradient(135deg, ${p.from}, ${p.to})`, s.gradient === i, 30)}
                  onClick={() => update({ gradient: i, gradFrom: p.from, gradTo: p.to })}
                />
              ))}
            </div>
            <div className="bg-pair">
              <ColourField label="From" value={s.gradFrom} onChange={(gradFrom) => update({ gradFrom, gradient: CUSTOM_GRADIENT })} />
              <ColourField label="To" value={s.gradTo} onChange={(gradTo) => update({ gradTo, gradient: CUSTOM_GRADIENT })} />
            </div>
            <div className="bg-below">
              <Slider
                caption={`Angle · ${s.gradAngle}°`}
                label="Gradient angle"
                value={s.gradAngle}
                {...RANGES.gradAngle}
                onChange={(gradAngle) => update({ gradAngle })}
              />
            </div>
          </div>
        )}

        {s.kind === "wallpaper" && (
          <div className="bg-grid bg-below" style={gridStyle(4)}>
            {WALLPAPERS.map((_, i) => (
              <button
                key={i}
                type="button"
                aria-label={`Wallpaper ${i + 1}`}
                aria-pressed={s.wallpaper === i}
                className="bg-tile"
                style={tileStyle(wallpaperCss(i), s.wallpaper === i, 40)}
                onClick={() => update({ wallpaper: i })}
              />
            ))}
          </div>
        )}

        {s.kind === "image" && (
          <div className="bg-below">
            <Button size="sm" onClick={onChooseImage}>
              {hasPicture ? "Change image…" : "Choose image…"}
            </Button>
          </div>
        )}
      </Section>

      <Slider caption={`Padding · ${s.padding}px`} label="Padding" value={s.padding} {...RANGES.padding} onChange={(padding) => update({ padding })} />
      <Slider caption={`Corner radius · ${s.radius}px`} label="Corner radius" value={s.radius} {...RANGES.radius} onChange={(radius) => update({ radius })} />
      <Slider caption={`Shadow · ${s.shadow === 0 ? "Off" : `${s.shadow}%`}`} label="Shadow" value={s.shadow} {...RANGES.shadow} onChange={(shadow) => update({ shadow })} />

      <Section caption="Window frame">
        <div className="bg-switch">
          <Toggle label="Window frame" on={s.chrome} onChange={(chrome) => update({ chrome })} />
          <span>{s.chrome ? "On" : "Off"}</span>
        </div>
      </Section>

      <Section caption="Aspect">
        <Segmented className="bg-seg" label="Aspect" options={ASPECTS} value={s.aspect} onChange={(aspect) => update({ aspect })} />
      </Section>

      <div className="bg-buttons">
        <Button size="sm" className="bg-grow" onClick={onAutoBalance}>
          Auto-Balance
        </Button>
        <Button size="sm" variant="ghost" className="bg-grow" onClick={onReset}>
          Reset
        </Button>
      </div>

      <div className="bg-export">
        <Section caption="Export">
          <div className="bg-buttons">
            <div className="bg-format">
              <Segmented
                className="bg-seg"
                label="Format"
                options={[
                  { label: "PNG", value: "png" as const },
                  { label: "JPEG", value: "jpeg" as const },
                ]}
                value={s.format}
                onChange={(format) => update({ format })}
              />
            </div>
            <div className="bg-grow">
              <Segmented
                className="bg-seg"
                label="Scale"
                options={[
                  { label: "1×", value: 1 as const },
                  { label: "2×", value: 2 as const },
                ]}
                value={s.scale}
                onChange={(scale) => update({ scale })}
              />
            </div>
          </div>
          <div className="bg-buttons bg-below">
            <Button className="bg-grow" onClick={onCopy}>
              Copy
            </Button>
            <Button variant="primary" className="bg-grow" onClick={onSave}>
              {`Save ${s.format === "jpeg" ? "JPEG" : "PNG"}…`}
            </Button>
          </div>
        </Section>
      </div>
    </aside>
  );
}

