import { useEffect, useState } from "react";
import { listen } from "../../shell";
import { SILENCE, type Level } from "./meter";

export interface AudioLevels {
  mic: Level;
  system: Level;
}

interface AudioLevelEvent {
  channel?: unknown;
  rms?: unknown;
  peak?: unknown;
}

/** The latest "audio-level" of each channel, silence until the first event. */
export function useAudioLevels(): AudioLevels {
  const [levels, setLevels] = useState<AudioLevels>({ mic: SILENCE, system: SILENCE });
  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let active = true;
    void listen<AudioLevelEvent>("audio-level", ({ payload }) => {
      const channel = payload?.channel;
      if (channel !== "mic" && channel !== "system") return;
      const level = { rms: Number(payload.rms) || 0, peak: Number(payload.peak) || 0 };
      // The same level again (a silent track, twenty times a second) renders nothing.
      setLevels((current) =>
        current[channel].rms === level.rms && current[channel].peak === level.peak ? current : { ...current, [channel]: level },
      );
    }).then((stop) => {
      if (active) unlisten = stop;
      else stop();
    });
    return () => {
      active = false;
      unlisten?.();
    };
  }, []);
  return levels;
}
