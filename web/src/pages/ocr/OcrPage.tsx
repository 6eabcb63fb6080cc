// The OCR window: the pending crop is recognised on the device with the user's languages; the text can be
// edited and copied. Every change of the image or the languages starts a new recognition.
import { useEffect, useRef, useState } from "react";
import { clipboard } from "../../shell";
import { getOcrImage } from "../../shared/commands";
import { Button } from "../../shared/components";
import { normalizeLanguages } from "../../shared/ocrLanguages";
import { loadSettings, saveOcrLanguages, useTheme } from "../../shared/settings";
import { recognize } from "./engine";
import { LanguagePicker } from "./LanguagePicker";

export type OcrStatus = "loading" | "recognizing" | "done" | "error";

const COPIED_MS = 1200;

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

export function OcrPage() {
  useTheme();
  const [image, setImage] = useState<string | null>(null);
  const [languages, setLanguages] = useState<string[] | null>(null);
  const [text, setText] = useState("");
  const [confidence, setConfidence] = useState<number | null>(null);
  const [foundNothing, setFoundNothing] = useState(false);
  const [progress, setProgress] = useState(0);
  const [status, setStatus] = useState<OcrStatus>("loading");
  const [error, setError] = useState("");
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    let live = true;
    Promise.all([getOcrImage(), loadSettings()]).then(
      ([crop, settings]) => {
        if (!live) return;
        setImage(crop);
        setLanguages(normalizeLanguages(settings.ocrLanguages));
      },
      (err) => {
        if (!live) return;
        setError(errorText(err));
        setStatus("error");
      },
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (image === null || languages === null) return;
    // Cleared when the inputs change again: this run's progress and result are then dropped.
    let current = true;
    setStatus("recognizing");
    setProgress(0);
    recognize(image, languages, (p) => {
      if (current) setProgress(p);
    }).then(
      (result) => {
        if (!current) return;
        const trimmed = result.text.trim();
        setText(trimmed);
        setFoundNothing(trimmed === "");
        setConfidence(result.confidence);
        setStatus("done");
      },
      (err) => {
        if (!current) return;
        setError(errorText(err));
        setStatus("error");
      },
    );
    return () => {
      current = false;
    };
  }, [image, languages]);

  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  const changeLanguages = (chosen: string[]) => {
    const list = normalizeLanguages(chosen);
    setLanguages(list);
    saveOcrLanguages(list).catch((err) => console.error(`saving the OCR languages failed: ${errorText(err)}`));
  };

  const copy = () => {
    clipboard.writeText(text).then(
      () => {
        setCopied(true);
        clearTimeout(copiedTimer.current);
        copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
      },
      (err) => console.error(`copying the text failed: ${errorText(err)}`),
    );
  };

  return (
    <div className="ocr-page">
      <header className="ocr-header">
        <div className="ocr-header__titles">
          <h1 className="ocr-header__title">Text Recognition</h1>
          <p className="ocr-header__note">Processed on-device. Nothing leaves your computer.</p>
        </div>
        {languages !== null && (
          <LanguagePicker languages={languages} disabled={status === "recognizing"} onChange={changeLanguages} />
        )}
      </header>

      {image !== null && <img className="ocr-source" src={image} alt="OCR source" />}

      {status === "recognizing" && (
        <div className="ocr-progress" data-testid="ocr-progress">
          <div className="ocr-progress__track">
            <div className="ocr-progress__fill" style={{ width: `${Math.round(progress * 100)}%` }} />
          </div>
          <p className="ocr-progress__label">Recognizing…</p>
        </div>
      )}
      {status === "error" && (
        <p className="ocr-error" role="alert">
          {error}
        </p>
      )}

      <textarea
        className="ocr-text"
        aria-label="Recognized text"
        spellCheck={false}
        value={text}
        placeholder={status === "done" && foundNothing ? "(no text found)" : undefined}
        onChange={(e) => setText(e.target.value)}
      />

      <footer className="ocr-footer">
        <span className="ocr-footer__confidence" data-testid="ocr-confidence">
          {confidence !== null ? `Confidence: ${Math.round(confidence)}%` : ""}
        </span>
        <Button
          variant="primary"
          size="sm"
          className={copied ? "ocr-copy--copied" : undefined}
          disabled={text === ""}
          onClick={copy}
        >
          {copied ? "Copied ✓" : "Copy text"}
        </Button>
      </footer>
    </div>
  );
}
