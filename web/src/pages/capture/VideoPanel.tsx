import { useState } from "react";
import { AudioMeter, useAudioLevels } from "../../shared/audio";
import type { AudioDevice } from "../../shared/types";
import type { VideoOptions } from "./options";
import { Choice, PanelBar, RecordButtons } from "./PanelBar";
import { panelPosition, sheetOpensAbove } from "./placement";
import type { OverlayWindow, Rect, Viewport } from "./types";
import { useController } from "./useOverlay";
import { VideoSheet } from "./VideoSheet";

export function VideoPanel({
  selection,
  scale,
  viewport,
  video,
  followed,
  devices,
}: {
  selection: Rect;
  scale: number;
  viewport: Viewport;
  video: VideoOptions;
  followed: OverlayWindow | null;
  devices: AudioDevice[];
}) {
  const controller = useController();
  const levels = useAudioLevels();
  const [sheetOpen, setSheetOpen] = useState(false);
  const above = sheetOpensAbove(panelPosition(selection, viewport).top, viewport);
  return (
    <PanelBar selection={selection} viewport={viewport} testId="video-panel">
      {followed !== null && (
        <>
          <span className="ss-chip" data-active="true" title="Recording this window — it will be followed as it moves">
            Window
          </span>
          <span className="cap-divider" />
        </>
      )}
      <Choice
        active={video.micEnabled}
        title={video.micEnabled ? "Microphone is recorded (separate track)" : "Microphone off"}
        onClick={() => controller.updateVideo({ micEnabled: !video.micEnabled })}
      >
        Mic
      </Choice>
      <AudioMeter label="🎤" level={levels.mic} enabled={video.micEnabled} />
      <Choice
        active={video.systemEnabled}
        title={video.systemEnabled ? "System audio is recorded (separate track)" : "System audio off"}
        onClick={() => controller.updateVideo({ systemEnabled: !video.systemEnabled })}
      >
        System
      </Choice>
      <AudioMeter label="🔊" level={levels.system} enabled={video.systemEnabled} />
      <span className="cap-divider" />
      <Choice active={sheetOpen} title="Recording options" testId="video-options" onClick={() => setSheetOpen(!sheetOpen)}>
        {`${video.fps}fps · ${video.container.toUpperCase()} ${sheetOpen ? "▴" : "▾"}`}
      </Choice>
      {sheetOpen && <VideoSheet selection={selection} scale={scale} video={video} devices={devices} above={above} />}
      <span className="cap-divider" />
      <RecordButtons selection={selection} />
    </PanelBar>
  );
}
