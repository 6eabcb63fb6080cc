import { createContext, useContext, useSyncExternalStore } from "react";
import type { OverlayController, OverlayState } from "./controller";

export const ControllerContext = createContext<OverlayController | null>(null);

export function useController(): OverlayController {
  const controller = useContext(ControllerContext);
  if (controller === null) throw new Error("overlay view outside its controller");
  return controller;
}

export function useOverlayState(): OverlayState {
  const controller = useController();
  return useSyncExternalStore(controller.subscribe, controller.getState);
}
