// Per-page preferences kept as JSON text in the web view's local storage (keys begin with "morvane.").

/** The stored value under the key, or the fallback when nothing parses there. */
export function getPref<T>(key: string, fallback: T): T {
  try {
    const text = window.localStorage.getItem(key);
    if (text === null) return fallback;
    return JSON.parse(text) as T;
  } catch {
    return fallback;
  }
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * A copy of the defaults with the stored object's members laid over them. Only a stored object is laid
 * over: an array, a number, a text or null leaves the defaults as they are.
 */
export function mergePrefs<T extends object>(key: string, defaults: T): T {
  const stored = getPref<unknown>(key, {});
  // Spread defines own properties, so a stored "__proto__" member stays a plain member.
  return isPlainObject(stored) ? { ...defaults, ...stored } : { ...defaults };
}

/** Stores the value as JSON; a full or unavailable storage leaves the previous value. */
export function setPref(key: string, value: unknown): void {
  try {
    window.localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // Preferences are a convenience: losing one write must never break the page.
  }
}
