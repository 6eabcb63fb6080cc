import { meterSegments, type Level } from "./meter";

export interface AudioMeterProps {
  label: string;
  level: Level;
  enabled?: boolean;
  segments?: number;
}

const OFF = "rgba(255,255,255,0.12)";

/** A row of segments: the rms bar lit from the left, the peak marked above it. */
export function AudioMeter({ label, level, enabled = true, segments = 13 }: AudioMeterProps) {
  const cells = meterSegments(level, segments, enabled);
  return (
    <span
      className="ss-meter"
      data-enabled={enabled}
      style={{ display: "inline-flex", alignItems: "center", gap: 6, opacity: enabled ? 1 : 0.35 }}
    >
      <span style={{ width: 13, textAlign: "center", fontSize: 11 }}>{label}</span>
      <span
        style={{
          display: "inline-flex",
          gap: 2,
          padding: "3px 4px",
          borderRadius: 5,
          background: "rgba(0,0,0,0.28)",
          boxShadow: "inset 0 0 0 1px rgba(255,255,255,0.06)",
        }}
      >
        {cells.map((cell, i) => (
          <span
            key={i}
            data-state={cell.state}
            style={{
              width: 3,
              height: 9,
              borderRadius: 1.5,
              background: cell.state === "off" ? OFF : cell.color,
              boxShadow: cell.state === "lit" ? `0 0 3px ${cell.color}aa` : "none",
              transition: "background-color 70ms linear, box-shadow 70ms linear",
            }}
          />
        ))}
      </span>
    </span>
  );
}
