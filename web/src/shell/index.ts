// The page side of the bridge to the native process. Pages import from here, never from the files below.
export { IPC_BASE, invoke, type InvokeArgs, type InvokeError } from "./ipc";
export { canReportStandby, frozenScreenReader, noteFrozenScreenReset, noteStandbyLeft, reportFrozenScreenDrawn, reportStandbyDrawn, windowPaintsFrozenScreen, type FrozenBlockReader } from "./frozen";
export { traceStep } from "./trace";
export { listen, emit, type EventRecord, type EventHandler, type Unlisten } from "./events";
export {
  getCurrentWindow,
  currentLabel,
  cursorPosition,
  CurrentWindow,
  type PhysicalPosition,
  type PhysicalSize,
} from "./window";
export { watchWindowShape, clearWindowShape, shapeOf, SHAPE_ATTRIBUTE, type ShapeRect } from "./windowShape";
export { Store, LazyStore, type StoreOptions } from "./store";
export * as dialog from "./dialog";
export * as clipboard from "./clipboard";
export * as drag from "./drag";
export * as updater from "./updater";
export * as process from "./process";
export * as autostart from "./autostart";
export * as app from "./app";
export * as shortcuts from "./shortcuts";
