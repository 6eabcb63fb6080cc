import type { GifOptions } from "../../shared/types";
import { SizeFields } from "./fields";
import { DELAYS_MS, GIF_FPS, GIF_FPS_TIP as FPS_TIP, nextInCycle, SCALES_PCT } from "./options";
import { Choice, PanelBar, RecordButtons } from "./PanelBar";
import type { Rect, Viewport } from "./types";
import { useController } from "./useOverlay";

export function GifPanel({ selection, scale, viewport, gif }: { selection: Rect; scale: number; viewport: Viewport; gif: GifOptions }) {
  const controller = useController();
  return (
    <PanelBar selection={selection} viewport={viewport} testId="gif-panel">
      <SizeFields selection={selection} scale={scale} />
      <span className="cap-divider" />
      <span title={FPS_TIP}>fps</span>
      {GIF_FPS.map((fps) => (
        <Choice key={fps} active={gif.fps === fps} title={FPS_TIP} onClick={() => controller.updateGif({ fps })}>
          {fps}
        </Choice>
      ))}
      <span className="cap-divider" />
      <Choice
        active={gif.cursor}
        title={gif.cursor ? "Mouse cursor will be recorded" : "Mouse cursor hidden in recording"}
        onClick={() => controller.updateGif({ cursor: !gif.cursor })}
      >
        Cursor
      </Choice>
      <Choice
        active={gif.delayMs > 0}
        title="Countdown before recording starts — time to set the scene"
        onClick={() => controller.updateGif({ delayMs: nextInCycle(DELAYS_MS, gif.delayMs) })}
      >
        {`⏱ ${Math.round(gif.delayMs / 1000)}s`}
      </Choice>
      <Choice
        active={gif.scalePct !== 100}
        title="Output size — smaller output makes a much smaller file"
        onClick={() => controller.updateGif({ scalePct: nextInCycle(SCALES_PCT, gif.scalePct) })}
      >
        {`${gif.scalePct}%`}
      </Choice>
      <span className="cap-divider" />
      <RecordButtons selection={selection} />
    </PanelBar>
  );
}
