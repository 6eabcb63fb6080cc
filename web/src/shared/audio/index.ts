export { AudioMeter, type AudioMeterProps } from "./AudioMeter";
export { useAudioLevels, type AudioLevels } from "./useAudioLevels";
export { levelFraction, meterSegments, SILENCE, type Level, type Segment } from "./meter";
