// Toolbar icons: 16-pixel line drawings in the text colour.
import type { ReactNode } from "react";
import { LineIcon as Icon } from "../../shared/components";

export const icons: Record<string, ReactNode> = {
  area: (
    <Icon>
      <path d="M2 5V2h3M11 2h3v3M14 11v3h-3M5 14H2v-3" />
    </Icon>
  ),
  window: (
    <Icon>
      <rect x="2" y="3" width="12" height="10" rx="1.5" />
      <path d="M2 6h12" />
    </Icon>
  ),
  fullscreen: (
    <Icon>
      <rect x="1.5" y="2.5" width="13" height="9" rx="1" />
      <path d="M6 14h4" />
    </Icon>
  ),
  ocr: (
    <Icon>
      <path d="M3 4V3h10v1M8 3v10M6 13h4" />
    </Icon>
  ),
  gif: (
    <Icon>
      <rect x="1.5" y="3.5" width="13" height="9" rx="1.5" />
      <path d="M6.5 6.5 9.5 8l-3 1.5z" fill="currentColor" />
    </Icon>
  ),
  video: (
    <Icon>
      <rect x="1.5" y="4" width="9" height="8" rx="1.5" />
      <path d="m10.5 7 4-2v6l-4-2" />
    </Icon>
  ),
  scroll: (
    <Icon>
      <path d="M8 2v12M5 5l3-3 3 3M5 11l3 3 3-3" />
    </Icon>
  ),
  lock: (
    <Icon>
      <rect x="3" y="7" width="10" height="7" rx="1.5" />
      <path d="M5.5 7V5a2.5 2.5 0 0 1 5 0v2" />
    </Icon>
  ),
  cancel: (
    <Icon>
      <path d="m4 4 8 8M12 4l-8 8" />
    </Icon>
  ),
};
