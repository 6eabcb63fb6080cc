// Calls from a page to the native side: POST <IPC_BASE><name> with the arguments as a JSON body.
// The reply is JSON, raw bytes (application/octet-stream) or, on status 500, the rejection text. Large raw
// replies come deflated, marked by the header ENCODING_HEADER: a screen's pixels would otherwise cross
// into the page in over a thousand small pieces.

/** The one place the bridge's address lives. */
export const IPC_BASE = "ipc://localhost/";

export type InvokeArgs = Record<string, unknown>;

/** A rejection is the error text itself, so `String(err)` and `err` compare equal to the native text. */
export type InvokeError = string;

export function ipcUrl(name: string): string {
  return IPC_BASE + encodeURIComponent(name);
}

export async function invoke<T = unknown>(name: string, args: InvokeArgs = {}): Promise<T> {
  let response: Response;
  try {
    response = await fetch(ipcUrl(name), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(args),
    });
  } catch (err) {
    throw `ipc ${name} failed: ${describeError(err)}`;
  }
  return decodeReply<T>(name, response);
}

export const ENCODING_HEADER = "Morvane-Encoding";

/** The reply with its body inflated when the native side deflated it; otherwise the reply itself. */
export function inflatedReply(response: Response): Response {
  if ((response.headers.get(ENCODING_HEADER) ?? "").toLowerCase() !== "deflate" || response.body === null) return response;
  const inflated = response.body.pipeThrough(new DecompressionStream("deflate") as ReadableWritablePair<Uint8Array, Uint8Array>);
  return new Response(inflated, { status: response.status, headers: response.headers });
}

export async function decodeReply<T>(name: string, reply: Response): Promise<T> {
  const response = inflatedReply(reply);
  if (!response.ok) {
    const text = await response.text().catch(() => "");
    throw text !== "" ? text : `ipc ${name} failed: status ${response.status}`;
  }
  const type = (response.headers.get("Content-Type") ?? "").toLowerCase();
  if (type.startsWith("application/octet-stream")) {
    return (await response.arrayBuffer()) as T;
  }
  const text = await response.text();
  if (text === "") return null as T;
  try {
    return JSON.parse(text) as T;
  } catch (err) {
    throw `ipc ${name} failed: reply is not JSON: ${describeError(err)}`;
  }
}

export function describeError(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  return String(err);
}
