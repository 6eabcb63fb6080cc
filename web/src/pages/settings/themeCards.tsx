// The theme choice: one card per theme with a small preview of its background, panel and accent.
import type { ThemeId } from "../../shared/theme";

interface ThemeCard {
  id: ThemeId;
  label: string;
  background: string;
  panel: string;
  panelBorder?: string;
  accent: string;
}

const spots = (first: string, second: string, base: string) =>
  `radial-gradient(26px 20px at 20% 15%, ${first}, transparent 70%), radial-gradient(30px 22px at 85% 80%, ${second}, transparent 70%), ${base}`;

export const THEME_CARDS: readonly ThemeCard[] = [
  { id: "system", label: "System", background: "linear-gradient(105deg, #F5F5F7 49.9%, #1C1C1E 50.1%)", panel: "rgba(255,255,255,0.85)", accent: "#007AFF" },
  { id: "light", label: "Light", background: "#F5F5F7", panel: "#FFFFFF", accent: "#007AFF" },
  { id: "dark", label: "Dark", background: "#1C1C1E", panel: "#2C2C2E", accent: "#0A84FF" },
  { id: "graphite", label: "Graphite", background: "#FAFAFA", panel: "#FFFFFF", accent: "#171717" },
  { id: "carbon", label: "Carbon", background: "#000000", panel: "#141414", accent: "#F5F5F5" },
  { id: "amethyst", label: "Amethyst", background: "#17161D", panel: "#232030", accent: "#7C6AF2" },
  {
    id: "glass-light",
    label: "Glass light",
    background: spots("rgba(175,169,236,0.9)", "rgba(245,196,179,0.9)", "#E4E9F2"),
    panel: "rgba(255,255,255,0.55)",
    panelBorder: "rgba(255,255,255,0.8)",
    accent: "#007AFF",
  },
  {
    id: "glass-dark",
    label: "Glass dark",
    background: spots("rgba(60,52,137,0.9)", "rgba(12,68,124,0.9)", "#14161F"),
    panel: "rgba(50,54,70,0.6)",
    panelBorder: "rgba(255,255,255,0.25)",
    accent: "#0A84FF",
  },
];

const DEFAULT_PANEL_BORDER = "rgba(127,127,127,0.25)";

export function ThemeGrid({ value, onChange }: { value: string; onChange(id: ThemeId): void }) {
  return (
    <div className="settings-themes">
      {THEME_CARDS.map((card) => {
        const chosen = card.id === value;
        return (
          <button key={card.id} type="button" className="settings-theme" aria-pressed={chosen} data-theme-card={card.id} onClick={() => onChange(card.id)}>
            <div
              data-testid="theme-preview"
              className="settings-theme__preview"
              style={{ background: card.background }}
            >
              <div
                className="settings-theme__panel"
                style={{ background: card.panel, border: `1px solid ${card.panelBorder ?? DEFAULT_PANEL_BORDER}` }}
              />
              <div className="settings-theme__accent" style={{ background: card.accent }} />
            </div>
            <span className="settings-theme__label">
              {card.label}
            </span>
          </button>
        );
      })}
    </div>
  );
}

/** The application mark, drawn from its 256-unit square. */
export function AppMark({ size = 56 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 256 256" role="img" aria-label="Morvane" className="settings-mark">
      <defs>
        <linearGradient id="mark-fill" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#007AFF" />
          <stop offset="1" stopColor="#5856D6" />
        </linearGradient>
      </defs>
      <rect width="256" height="256" rx="58" fill="url(#mark-fill)" />
      <g fill="none" stroke="#FFFFFF" strokeWidth="22" strokeLinecap="round" strokeLinejoin="round">
        <path d="M52 96 L52 52 L96 52" />
        <path d="M160 52 L204 52 L204 96" />
        <path d="M204 160 L204 204 L160 204" />
        <path d="M96 204 L52 204 L52 160" />
      </g>
      <rect x="107" y="107" width="42" height="42" rx="11" fill="#FFFFFF" />
    </svg>
  );
}
