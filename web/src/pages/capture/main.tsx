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
  const controller = new OverlayController(browserEnv(monitorIdFromQuery(search)));
  mountPage(function CapturePage() {
    return (
      <ControllerContext.Provider value={controller}>
        <Overlay />
      </ControllerContext.Provider>
    );
  });
}
