import { StrictMode } from "react";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, settle, type FakeBridge } from "./bridge";

type SettingsModule = typeof import("../../src/shared/settings");

// A controllable "(prefers-color-scheme: dark)" query.
function fakeDarkQuery(initial: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    matches: initial,
    media: "(prefers-color-scheme: dark)",
    addEventListener: (_type: string, l: () => void) => listeners.add(l),
    removeEventListener: (_type: string, l: () => void) => listeners.delete(l),
  };
  vi.stubGlobal("matchMedia", () => query);
  return {
    listeners,
    set(dark: boolean) {
      query.matches = dark;
      for (const l of [...listeners]) l();
    },
  };
}

const root = () => ({
  theme: document.documentElement.getAttribute("data-theme"),
  scheme: document.documentElement.style.colorScheme,
});

describe("useTheme", () => {
  let settings: SettingsModule;
  let bridge: FakeBridge;
  let container: HTMLElement;
  let reactRoot: Root;

  async function mount() {
    function Page() {
      settings.useTheme();
      return null;
    }
    container = document.createElement("div");
    reactRoot = createRoot(container);
    await act(async () => {
      reactRoot.render(
        <StrictMode>
          <Page />
        </StrictMode>,
      );
    });
    await act(settle);
  }

  async function event(name: string) {
    await act(async () => {
      bridge.emit(name, null);
      await settle();
    });
  }

  const themeReads = () => bridge.callsOf("plugin:store|get").filter((c) => c.args.key === "theme").length;

  beforeEach(async () => {
    vi.resetModules();
    settings = await import("../../src/shared/settings");
    bridge = installFakeBridge({ stores: { "settings.json": { theme: "carbon" } } });
  });

  afterEach(() => {
    document.documentElement.removeAttribute("data-theme");
    document.documentElement.style.colorScheme = "";
  });

  it("applies the stored theme on mount and every settings-changed, with one listener under StrictMode", async () => {
    fakeDarkQuery(false);
    await mount();
    expect(root()).toEqual({ theme: "carbon", scheme: "dark" });
    expect(window.localStorage.getItem("morvane.theme")).toBe("carbon");

    const before = themeReads();
    bridge.open["settings.json"].theme = "graphite";
    await event("settings-changed");
    expect(root()).toEqual({ theme: "graphite", scheme: "light" });
    expect(themeReads() - before).toBe(1);
    act(() => reactRoot.unmount());
  });

  it("follows the system scheme for system and for unknown ids", async () => {
    const scheme = fakeDarkQuery(true);
    bridge.open["settings.json"] = { theme: "sepia" };
    bridge.files["settings.json"] = { theme: "sepia" };
    await mount();
    expect(root()).toEqual({ theme: "dark", scheme: "dark" });
    act(() => scheme.set(false));
    expect(root()).toEqual({ theme: "light", scheme: "light" });
    act(() => reactRoot.unmount());
  });

  it("keeps applying its current id when loadTheme fails", async () => {
    const scheme = fakeDarkQuery(false);
    await mount();
    expect(root().theme).toBe("carbon");
    bridge.setReply("plugin:store|get", { error: "store unavailable" });
    await event("settings-changed");
    expect(root().theme).toBe("carbon");
    act(() => scheme.set(true));
    expect(root().theme).toBe("carbon");
    act(() => reactRoot.unmount());
  });

  it("applies system until a first load succeeds", async () => {
    fakeDarkQuery(true);
    bridge.setReply("plugin:store|get", { error: "store unavailable" });
    await mount();
    expect(root()).toEqual({ theme: "dark", scheme: "dark" });
    act(() => reactRoot.unmount());
  });

  it("removes the media listener and the event subscription on unmount", async () => {
    const scheme = fakeDarkQuery(false);
    await mount();
    act(() => reactRoot.unmount());
    await act(settle);
    expect(scheme.listeners.size).toBe(0);

    const before = themeReads();
    document.documentElement.setAttribute("data-theme", "light");
    await event("settings-changed");
    expect(themeReads()).toBe(before);
    expect(root().theme).toBe("light");
  });

  it("lets only the newest reload apply when answers arrive out of order", async () => {
    fakeDarkQuery(false);
    await mount();
    // The first reload hangs until released; the second answers at once.
    let release: () => void = () => {};
    const realFetch = window.fetch;
    let held = true;
    vi.stubGlobal("fetch", (input: string, init: RequestInit) => {
      if (held && String(init.body).includes('"theme"')) {
        held = false;
        const answer = realFetch(input, init);
        return new Promise((resolve) => (release = () => resolve(answer)));
      }
      return realFetch(input, init);
    });
    bridge.open["settings.json"].theme = "dark";
    await event("settings-changed");
    bridge.open["settings.json"].theme = "amethyst";
    await event("settings-changed");
    expect(root().theme).toBe("amethyst");
    await act(async () => {
      release();
      await settle();
    });
    expect(root().theme).toBe("amethyst");
    act(() => reactRoot.unmount());
  });
});
