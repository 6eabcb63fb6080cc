import { mountPage } from "../../shared/mountPage";
import { browserEnv, OverlayController } from "./controller";
import { FlashPage } from "./FlashPage";
import { Overlay } from "./Overlay";
import { isFlashPage, monitorIdFromQuery } from "./session";
import { ControllerContext } from "./useOverlay";
import "./capture.css";

// This page's theme comes from the bootstrap alone: a reused overlay keeps the theme it was loaded with.
const search = window.location.search;

if (isFlashPage(search)) {
  mountPage(FlashPage);
} else {
  // The overlay is loaded long before its first session, which is the first to show text: the font is
  // fetched and decoded now, not on the way to the first toolbar.
  void document.fonts?.load("600 13px Inter").catch(() => undefined);
  const controller = new OverlayController(browserEnv(monitorIdFromQuery(search)));
  mountPage(function CapturePage() {
    return (
      <ControllerContext.Provider value={controller}>
        <Overlay />
      </ControllerContext.Provider>
    );
  });
}
