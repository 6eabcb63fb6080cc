// Typed access to tests/fake-bridge.js for unit tests.
export interface FakeCall {
  name: string;
  args: Record<string, unknown>;
}

export type ReplySpec =
  | { reply?: unknown }
  | { error: string }
  | { bytes: number[] }
  | { hang: true }
  | { handler: (args: Record<string, unknown>) => unknown }
  | { page: string };

export interface FakeBridgeConfig {
  label?: string;
  backdrop?: boolean;
  stores?: Record<string, Record<string, unknown>>;
  commands?: Record<string, ReplySpec>;
  version?: string;
  broadcast?: boolean;
}

export interface FakeBridge {
  calls: FakeCall[];
  listening: Set<string>;
  files: Record<string, Record<string, unknown>>;
  open: Record<string, Record<string, unknown>>;
  emit(name: string, payload?: unknown): void;
  callsOf(name: string): FakeCall[];
  setReply(name: string, spec: ReplySpec): void;
}

declare global {
  interface Window {
    installFakeBridge(config?: FakeBridgeConfig): FakeBridge;
  }
}

export function installFakeBridge(config: FakeBridgeConfig = {}): FakeBridge {
  return window.installFakeBridge(config);
}

/** Lets pending promise callbacks and zero-delay timers run. */
export function settle(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
