import { deflateSync } from "node:zlib";
import { afterEach, describe, expect, it, vi } from "vitest";
import { IPC_BASE, invoke } from "../../src/shell";

function stubFetch(response: () => Response | Promise<Response>) {
  const fetch = vi.fn(async (_url: string, _init?: RequestInit) => response());
  vi.stubGlobal("fetch", fetch);
  return fetch;
}

describe("invoke", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("posts the arguments as JSON to the command's address", async () => {
    const fetch = stubFetch(() => new Response("null", { headers: { "Content-Type": "application/json" } }));
    await invoke("history_delete", { id: 7 });
    await invoke("plugin:store|get", { path: "settings.json", key: "theme" });
    await invoke("open_settings");

    expect(fetch.mock.calls.map(([url]) => url)).toEqual([
      IPC_BASE + "history_delete",
      IPC_BASE + "plugin%3Astore%7Cget",
      IPC_BASE + "open_settings",
    ]);
    const [, init] = fetch.mock.calls[1];
    expect(init?.method).toBe("POST");
    expect(new Headers(init?.headers).get("Content-Type")).toBe("application/json");
    expect(JSON.parse(String(init?.body))).toEqual({ path: "settings.json", key: "theme" });
    expect(fetch.mock.calls[2][1]?.body).toBe("{}");
  });

  const replies: Array<{ what: string; response: () => Response; resolves?: unknown; rejects?: string }> = [
    {
      what: "JSON object",
      response: () => new Response('{"durationMs":5000,"position":"top-left"}', { headers: { "Content-Type": "application/json" } }),
      resolves: { durationMs: 5000, position: "top-left" },
    },
    { what: "JSON null", response: () => new Response("null", { headers: { "Content-Type": "application/json" } }), resolves: null },
    { what: "empty body", response: () => new Response("", { status: 200 }), resolves: null },
    {
      what: "rejection text, unchanged",
      response: () => new Response("Command history_lis not found", { status: 500, headers: { "Content-Type": "text/plain; charset=utf-8" } }),
      rejects: "Command history_lis not found",
    },
    {
      what: "invalid-arguments rejection",
      response: () =>
        new Response("invalid args `id` for command `history_delete`: invalid type: floating point `3.5`, expected i64", { status: 500 }),
      rejects: "invalid args `id` for command `history_delete`: invalid type: floating point `3.5`, expected i64",
    },
    { what: "error status without text", response: () => new Response("", { status: 500 }), rejects: "ipc cmd failed: status 500" },
  ];

  it.each(replies)("decodes a reply: $what", async ({ response, resolves, rejects }) => {
    stubFetch(response);
    const call = invoke("cmd");
    if (rejects !== undefined) await expect(call).rejects.toBe(rejects);
    else await expect(call).resolves.toEqual(resolves);
  });

  it("answers raw bytes as an ArrayBuffer", async () => {
    stubFetch(
      () => new Response(new Uint8Array([1, 2, 3, 255]), { headers: { "Content-Type": "application/octet-stream" } }),
    );
    const reply = await invoke<ArrayBuffer>("get_capture_bitmap", { monitorId: 1 });
    expect(reply).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(reply)]).toEqual([1, 2, 3, 255]);
  });

  it("inflates a deflated reply and leaves others alone", async () => {
    const bytes = new Uint8Array(4096).map((_, i) => (i * 7) % 251);
    const deflated = new Uint8Array(deflateSync(bytes));
    expect(deflated.length).toBeLessThan(bytes.length);
    stubFetch(() => new Response(deflated, { headers: { "Content-Type": "application/octet-stream", "Morvane-Encoding": "deflate" } }));
    const reply = await invoke<ArrayBuffer>("get_capture_bitmap", { monitorId: 1 });
    expect(new Uint8Array(reply)).toEqual(bytes);

    // Without the header the same bytes are the reply.
    stubFetch(() => new Response(deflated, { headers: { "Content-Type": "application/octet-stream" } }));
    expect(new Uint8Array(await invoke<ArrayBuffer>("get_capture_bitmap", { monitorId: 1 }))).toEqual(deflated);

    // A broken stream is a failure of the call, not a short bitmap.
    stubFetch(() => new Response(deflated.slice(0, 100), { headers: { "Content-Type": "application/octet-stream", "Morvane-Encoding": "deflate" } }));
    await expect(invoke("get_capture_bitmap", { monitorId: 1 })).rejects.toBeDefined();
  });

  it("rejects with a text naming the command when the reply is not JSON or the request fails", async () => {
    stubFetch(() => new Response("{", { headers: { "Content-Type": "application/json" } }));
    await expect(invoke("history_list")).rejects.toMatch(/^ipc history_list failed: reply is not JSON: /);

    stubFetch(() => Promise.reject(new TypeError("Load failed")));
    await expect(invoke("history_list")).rejects.toBe("ipc history_list failed: Load failed");
  });
});
