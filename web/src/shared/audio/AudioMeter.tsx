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
    <span className="ss-meter" data-enabled={enabled}>
      <span className="ss-meter__label">{label}</span>
      <span className="ss-meter__cells">
        {cells.map((cell, i) => (
          <span
            key={i}
            data-state={cell.state}
            className="ss-meter__cell"
            style={{
              background: cell.state === "off" ? OFF : cell.color,
              boxShadow: cell.state === "lit" ? `0 0 3px ${cell.color}aa` : "none",
            }}
          />
        ))}
      </span>
    </span>
  );
}
