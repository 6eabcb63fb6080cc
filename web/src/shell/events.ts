// Events: the native side calls window.__morvaneEvent(name, payload) in every web view; pages emit to all
// windows through the event plugin. Listeners live here, in the page.
import { invoke } from "./ipc";

export interface EventRecord<T = unknown> {
  event: string;
  payload: T;
}

export type EventHandler<T = unknown> = (event: EventRecord<T>) => void;
export type Unlisten = () => void;

declare global {
  interface Window {
    __morvaneEvent?: (name: string, payload: unknown) => void;
    __MORVANE__?: { label: string; backdrop?: boolean };
  }
}

const listeners = new Map<string, Set<EventHandler>>();

function dispatch(name: string, payload: unknown): void {
  const handlers = listeners.get(name);
  if (!handlers) return;
  // A copy: a handler may unsubscribe itself or others while we iterate.
  for (const handler of [...handlers]) {
    try {
      handler({ event: name, payload });
    } catch (err) {
      console.error(`event ${name}: handler failed`, err);
    }
  }
}

window.__morvaneEvent = dispatch;

/** Subscribes to an event; resolves to the function that removes this subscription (safe to call twice). */
export function listen<T = unknown>(name: string, handler: EventHandler<T>): Promise<Unlisten> {
  // Each subscription gets its own entry, so the same handler can be subscribed twice and removed once.
  const entry: EventHandler = (event) => handler(event as EventRecord<T>);
  let handlers = listeners.get(name);
  if (!handlers) {
    handlers = new Set();
    listeners.set(name, handlers);
  }
  handlers.add(entry);
  const unlisten = () => {
    const current = listeners.get(name);
    if (!current) return;
    current.delete(entry);
    if (current.size === 0) listeners.delete(name);
  };
  return Promise.resolve(unlisten);
}

/** Sends an event to every window, this one included. */
export function emit(event: string, payload: unknown = null): Promise<void> {
  return invoke<void>("plugin:event|emit", { event, payload });
}
