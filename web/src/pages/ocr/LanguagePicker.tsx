// The recognition languages: a button with the chosen names, opening a list of every language with a
// check box. The last chosen language cannot be removed; a press outside the picker closes the list.
import { useEffect, useRef, useState } from "react";
import { languagesLabel, OCR_LANGUAGES, toggleLanguage } from "../../shared/ocrLanguages";

export interface LanguagePickerProps {
  languages: readonly string[];
  /** While a recognition runs the rows are disabled. */
  disabled: boolean;
  onChange(languages: string[]): void;
}

export function LanguagePicker({ languages, disabled, onChange }: LanguagePickerProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onPress = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [open]);

  const click = (code: string) => {
    const next = toggleLanguage(languages, code);
    if (next.length === languages.length && next.every((c, i) => c === languages[i])) return;
    onChange(next);
  };

  return (
    <div className="ocr-picker" ref={root}>
      <button
        type="button"
        className="ocr-picker__button"
        title="Recognition languages"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <span>{languagesLabel(languages)}</span>
        <span className="ocr-picker__arrow" aria-hidden="true">
          ▾
        </span>
      </button>
      {open && (
        <div className="ocr-picker__list" role="group" aria-label="Recognition languages">
          {OCR_LANGUAGES.map((l) => (
            <label key={l.code} className="ocr-picker__row" data-code={l.code} data-disabled={disabled}>
              <input
                type="checkbox"
                checked={languages.includes(l.code)}
                disabled={disabled}
                onChange={() => click(l.code)}
              />
              <span className="ocr-picker__name">{l.name}</span>
              <span className="ocr-picker__native">{l.nativeName}</span>
            </label>
          ))}
        </div>
      )}
    </div>
  );
}
