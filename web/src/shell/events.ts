// Events: the native side calls window.__morvaneEvent(name, payload) in the web views whose page listens
// for that event (it is told with "plugin:event|listen" when the page's first listener of a name comes and
// "plugin:event|unlisten" when its last goes: a page that does not show audio levels is not woken twenty
// times a second by them); pages emit to all windows through the event plugin. Listeners live here, in
// the page.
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

// Subscriptions go to the native side one after another: a page that stops and starts listening for a name
// at once (an effect run again) must have its unlisten arrive before its listen.
let told: Promise<void> = Promise.resolve();

function tell(op: "listen" | "unlisten", name: string): Promise<void> {
  told = told.then(() =>
    invoke<void>(`plugin:event|${op}`, { event: name }).catch((err) => console.error(`${op} ${name} failed: ${String(err)}`)),
  );
  return told;
}

/**
 * Subscribes to an event; resolves to the function that removes this subscription (safe to call twice)
 * once the native side sends this page the event: an event caused by a call made after that reaches it.
 */
export async function listen<T = unknown>(name: string, handler: EventHandler<T>): Promise<Unlisten> {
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
    if (!current?.delete(entry)) return;
    if (current.size === 0) {
      listeners.delete(name);
      void tell("unlisten", name);
    }
  };
  // The first listener of a name subscribes; later ones wait for what is under way.
  await (handlers.size === 1 ? tell("listen", name) : told);
  return unlisten;
}

/** Sends an event to every window, this one included. */
export function emit(event: string, payload: unknown = null): Promise<void> {
  return invoke<void>("plugin:event|emit", { event, payload });
}
