import { dialog } from "../../../shell";
import { Button } from "../../../shared/components";
import type { AudioDevice } from "../../../shared/types";
import { CodeBox, Row } from "../controls";
import type { TabProps } from "./types";

// The encoder is a program called ffmpeg (or ffmpeg-<version>) without an extension here.
const FFMPEG_FILTER = { name: "ffmpeg", extensions: [], patterns: ["ffmpeg*"] };

export function RecordingTab({ settings, update, devices }: TabProps & { devices: readonly AudioDevice[] }) {
  const browse = async () => {
    try {
      const chosen = await dialog.open({ title: "FFmpeg path", filters: [FFMPEG_FILTER] });
      if (typeof chosen === "string") update({ ffmpegPath: chosen });
    } catch (err) {
      console.error("[settings] file picker failed:", String(err));
    }
  };
  return (
    <>
      <Row label="Microphone" hint="Input device recorded as the mic track in videos.">
        <select
          aria-label="Microphone"
          value={settings.micDevice}
          onChange={(e) => update({ micDevice: e.currentTarget.value })}
          className="settings-select"
        >
          <option value="">System default</option>
          {devices.map((d) => (
            <option key={d.id} value={d.id}>
              {d.name}
            </option>
          ))}
        </select>
      </Row>
      <Row label="FFmpeg path" hint="Required for video. Leave blank to use ffmpeg from PATH.">
        <CodeBox testId="ffmpeg-path">{settings.ffmpegPath === "" ? "ffmpeg (PATH)" : settings.ffmpegPath}</CodeBox>
        <Button variant="primary" size="sm" onClick={browse}>
          Browse…
        </Button>
        {settings.ffmpegPath !== "" && (
          <Button variant="ghost" size="sm" onClick={() => update({ ffmpegPath: "" })}>
            Reset
          </Button>
        )}
      </Row>
      <p className="settings-footnote">
        Video records the microphone and system audio as separate tracks. Frame rate, format, codec and quality are chosen per recording in
        the toolbar that appears after you select a region or window.
      </p>
    </>
  );
}
