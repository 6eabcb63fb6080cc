// The one filter the save dialog offers, chosen by the capture's extension.
import type { DialogFilter } from "../../shell/dialog";
import { extensionOf } from "../../shared/fileName";

export function saveFilterFor(path: string): DialogFilter {
  switch (extensionOf(path)) {
    case "gif":
      return { name: "GIF", extensions: ["gif"] };
    case "mp4":
      return { name: "MP4 video", extensions: ["mp4"] };
    case "mkv":
      return { name: "Matroska video", extensions: ["mkv"] };
    case "jpg":
    case "jpeg":
      return { name: "JPEG image", extensions: ["jpg", "jpeg"] };
    default:
      return { name: "PNG image", extensions: ["png"] };
  }
}
