import { act, StrictMode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useAudioLevels, type AudioLevels } from "../../src/shared/audio";
import { installFakeBridge, settle, type FakeBridge } from "./bridge";

describe("useAudioLevels", () => {
  let bridge: FakeBridge;
  let reactRoot: Root;
  let seen: AudioLevels[];
  let mounted = false;

  beforeEach(async () => {
    bridge = installFakeBridge();
    seen = [];
    function Probe() {
      seen.push(useAudioLevels());
      return null;
    }
    reactRoot = createRoot(document.createElement("div"));
    await act(async () => {
      reactRoot.render(
        <StrictMode>
          <Probe />
        </StrictMode>,
      );
    });
    await act(settle);
    mounted = true;
  });

  afterEach(() => {
    if (mounted) act(() => reactRoot.unmount());
    mounted = false;
  });

  const level = async (payload: unknown) => {
    await act(async () => {
      bridge.emit("audio-level", payload);
      await settle();
    });
    return seen[seen.length - 1];
  };

  it("keeps the latest level of each channel, silence until the first", async () => {
    expect(seen[seen.length - 1]).toEqual({ mic: { rms: 0, peak: 0 }, system: { rms: 0, peak: 0 } });
    expect(await level({ channel: "mic", rms: 0.25, peak: 0.5 })).toEqual({
      mic: { rms: 0.25, peak: 0.5 },
      system: { rms: 0, peak: 0 },
    });
    expect(await level({ channel: "system", rms: 0.7, peak: 1 })).toEqual({
      mic: { rms: 0.25, peak: 0.5 },
      system: { rms: 0.7, peak: 1 },
    });
    // The final level of a stopped loop lets the meter fall.
    expect((await level({ channel: "mic", rms: 0, peak: 0 })).mic).toEqual({ rms: 0, peak: 0 });
  });

  it("renders nothing for the same level again (a silent track keeps sending it)", async () => {
    await level({ channel: "system", rms: 0, peak: 0 });
    const renders = seen.length;
    for (let i = 0; i < 5; i++) await level({ channel: "system", rms: 0, peak: 0 });
    expect(seen.length).toBe(renders);
    await level({ channel: "system", rms: 0.5, peak: 0.5 });
    expect(seen.length).toBeGreaterThan(renders);
  });

  it("ignores other channels and malformed payloads", async () => {
    await level({ channel: "mic", rms: 0.25, peak: 0.5 });
    const before = seen[seen.length - 1];
    expect(await level({ channel: "speakers", rms: 1, peak: 1 })).toEqual(before);
    expect(await level(null)).toEqual(before);
    expect((await level({ channel: "system", rms: "loud", peak: null })).system).toEqual({ rms: 0, peak: 0 });
  });
});
