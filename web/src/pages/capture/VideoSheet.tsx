// The video panel's options sheet.
import type { ReactNode } from "react";
import type { AudioDevice } from "../../shared/types";
import { keepKeys, NumberField, SizeFields } from "./fields";
import { CODECS, DELAYS_MS, parseBitrate, QUALITIES, SCALES_PCT, VIDEO_FPS, type VideoOptions } from "./options";
import { Choice } from "./PanelBar";
import { PANEL_HEIGHT, SHEET_ROOM, SHEET_WIDTH } from "./placement";
import type { Rect } from "./types";
import { useController } from "./useOverlay";

function Row({ label, title, children }: { label: string; title?: string; children: ReactNode }) {
  return (
    <div className="cap-sheet__row" title={title}>
      <span>{label}</span>
      <span className="cap-sheet__controls">{children}</span>
    </div>
  );
}

export function VideoSheet({
  selection,
  scale,
  video,
  devices,
  above,
}: {
  selection: Rect;
  scale: number;
  video: VideoOptions;
  devices: AudioDevice[];
  above: boolean;
}) {
  const controller = useController();
  const update = (patch: Partial<VideoOptions>) => controller.updateVideo(patch);
  // Placed against the bar, which is its containing block.
  const gap = 6;
  const vertical = above ? { bottom: PANEL_HEIGHT + gap } : { top: PANEL_HEIGHT + gap };
  return (
    <div
      className="cap-sheet cap-video-sheet"
      data-testid="video-sheet"
      style={{
        width: SHEET_WIDTH,
        maxHeight: SHEET_ROOM - gap,
        ...vertical,
      }}
    >
      <Row label="Size">
        <SizeFields selection={selection} scale={scale} />
      </Row>
      <Row label="Frame rate">
        {VIDEO_FPS.map((fps) => (
          <Choice key={fps} active={video.fps === fps} onClick={() => update({ fps })}>
            {fps}
          </Choice>
        ))}
      </Row>
      <Row label="Format">
        <Choice active={video.container === "mkv"} title="MKV handles separate audio tracks cleanly" onClick={() => update({ container: "mkv" })}>
          MKV
        </Choice>
        <Choice active={video.container === "mp4"} title="MP4 — widest compatibility" onClick={() => update({ container: "mp4" })}>
          MP4
        </Choice>
      </Row>
      <Row label="Quality" title="Higher quality makes a larger file">
        {QUALITIES.map((q) => (
          <Choice key={q.label} active={video.bitrateKbps === 0 && video.crf === q.crf} onClick={() => update({ crf: q.crf, bitrateKbps: 0 })}>
            {q.label}
          </Choice>
        ))}
      </Row>
      <Row label="Codec" title="Auto picks hardware NVENC when available, else software H.264">
        {CODECS.map((c) => (
          <Choice key={c.codec} active={video.codec === c.codec} onClick={() => update({ codec: c.codec })}>
            {c.label}
          </Choice>
        ))}
      </Row>
      <Row label="Bitrate">
        <NumberField
          value={video.bitrateKbps}
          format={(value) => (value === 0 ? "" : String(value))}
          min={0}
          step={500}
          width={110}
          placeholder="auto (quality)"
          title="Target bitrate in kbps — blank uses the quality setting"
          testId="bitrate"
          onText={(text) => update({ bitrateKbps: parseBitrate(text) })}
        />
        <span>kbps</span>
      </Row>
      <Row label="Scale">
        {SCALES_PCT.map((pct) => (
          <Choice key={pct} active={video.scalePct === pct} onClick={() => update({ scalePct: pct })}>
            {`${pct} %`}
          </Choice>
        ))}
      </Row>
      <Row label="Countdown">
        {DELAYS_MS.map((ms) => (
          <Choice key={ms} active={video.delayMs === ms} onClick={() => update({ delayMs: ms })}>
            {ms === 0 ? "Off" : `${ms / 1000}s`}
          </Choice>
        ))}
      </Row>
      <Row label="Cursor">
        <Choice active={video.cursor} onClick={() => update({ cursor: true })}>
          Recorded
        </Choice>
        <Choice active={!video.cursor} onClick={() => update({ cursor: false })}>
          Hidden
        </Choice>
      </Row>
      {video.micEnabled && devices.length > 0 && (
        <Row label="Mic device">
          <select
            className="cap-field cap-field--device"
            value={video.micDevice ?? ""}
            onChange={(event) => update({ micDevice: event.target.value === "" ? null : event.target.value })}
            {...keepKeys}
          >
            <option value="">Default mic</option>
            {devices.map((device) => (
              <option key={device.id} value={device.id}>
                {device.name}
              </option>
            ))}
          </select>
        </Row>
      )}
    </div>
  );
}
