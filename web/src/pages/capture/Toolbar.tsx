import type { ReactNode } from "react";
import type { SelectionConstraint } from "./constraint";
import { icons } from "./icons";
import { SizeLock } from "./SizeLock";
import { stopPointer } from "./stopPointer";
import type { Mode } from "./types";
import { useController } from "./useOverlay";

const MODE_BUTTONS: Array<{ mode: Mode | "fullscreen"; label: string; icon: ReactNode }> = [
  { mode: "area", label: "Area", icon: icons.area },
  { mode: "window", label: "Window", icon: icons.window },
  { mode: "fullscreen", label: "Fullscreen", icon: icons.fullscreen },
  { mode: "ocr", label: "Text (OCR)", icon: icons.ocr },
  { mode: "gif", label: "GIF", icon: icons.gif },
  { mode: "video", label: "Video", icon: icons.video },
  { mode: "scroll", label: "Scroll", icon: icons.scroll },
];

export function Toolbar({ mode, constraint }: { mode: Mode; constraint: SelectionConstraint }) {
  const controller = useController();
  return (
    <div
      className="cap-bar cap-modes"
      data-testid="toolbar"
      {...stopPointer}
    >
      {MODE_BUTTONS.map((button) => (
        <button
          key={button.mode}
          type="button"
          className="cap-tool"
          data-active={button.mode === mode}
          onClick={() => (button.mode === "fullscreen" ? controller.fullscreen() : void controller.chooseMode(button.mode))}
        >
          {button.icon}
          {button.label}
        </button>
      ))}
      <span className="cap-divider" />
      {mode !== "window" && (
        <>
          <SizeLock constraint={constraint} onChange={(next) => controller.setConstraint(next)} />
          <span className="cap-divider" />
        </>
      )}
      <button type="button" className="cap-tool" title="Cancel (Esc)" onClick={() => void controller.cancel()}>
        {icons.cancel}
        Cancel
      </button>
    </div>
  );
}
