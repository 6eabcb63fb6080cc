// The recognition languages: the table the OCR page and the settings page offer, and the rules that turn
// a stored list into one the engine can use.
import { DEFAULT_SETTINGS } from "./settings";

export interface OcrLanguage {
  /** The engine's code, also the one stored under "ocrLanguages". */
  code: string;
  name: string;
  nativeName: string;
}

export const OCR_LANGUAGES: readonly OcrLanguage[] = Object.freeze([
  { code: "eng", name: "English", nativeName: "English" },
  { code: "ces", name: "Czech", nativeName: "Čeština" },
  { code: "deu", name: "German", nativeName: "Deutsch" },
  { code: "fra", name: "French", nativeName: "Français" },
  { code: "hun", name: "Hungarian", nativeName: "Magyar" },
  { code: "ita", name: "Italian", nativeName: "Italiano" },
  { code: "nld", name: "Dutch", nativeName: "Nederlands" },
  { code: "pol", name: "Polish", nativeName: "Polski" },
  { code: "por", name: "Portuguese", nativeName: "Português" },
  { code: "ron", name: "Romanian", nativeName: "Română" },
  { code: "rus", name: "Russian", nativeName: "Русский" },
  { code: "slk", name: "Slovak", nativeName: "Slovenčina" },
  { code: "spa", name: "Spanish", nativeName: "Español" },
  { code: "ukr", name: "Ukrainian", nativeName: "Українська" },
]);

/** The English name of a code; an unknown code stands for itself. */
export function languageName(code: string): string {
  return OCR_LANGUAGES.find((l) => l.code === code)?.name ?? code;
}

/**
 * The codes of the list that are in the table, in the table's order, once each; ["eng"] when none is
 * left. A stored value that is not a list at all (a hand-edited or damaged file) counts as no list and
 * gives the setting's default instead of failing.
 */
export function normalizeLanguages(list: unknown): string[] {
  if (!Array.isArray(list)) return [...DEFAULT_SETTINGS.ocrLanguages];
  const chosen = new Set(list);
  const kept = OCR_LANGUAGES.filter((l) => chosen.has(l.code)).map((l) => l.code);
  return kept.length > 0 ? kept : ["eng"];
}

/** The engine's language argument, e.g. "eng+ces". */
export function engineLanguages(codes: readonly string[]): string {
  return codes.join("+");
}

/** The picker's caption: one or two names joined by ", ", otherwise the first name and " +" the rest. */
export function languagesLabel(codes: readonly string[]): string {
  const names = codes.map(languageName);
  if (names.length <= 2) return names.join(", ");
  return `${names[0]} +${names.length - 1}`;
}

/**
 * The list after a click on a language's row: the code is added or removed, and the list normalised.
 * Removing the only language leaves the list as it was.
 */
export function toggleLanguage(codes: readonly string[], code: string): string[] {
  if (codes.includes(code)) {
    if (codes.length <= 1) return [...codes];
    return normalizeLanguages(codes.filter((c) => c !== code));
  }
  return normalizeLanguages([...codes, code]);
}
