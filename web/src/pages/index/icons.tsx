// The few line icons of the main window, drawn in the current text colour.
import { LineIcon, ROUND_STROKE } from "../../shared/components";

export const ChevronDown = () => (
  <LineIcon {...ROUND_STROKE}>
    <path d="M4 6l4 4 4-4" />
  </LineIcon>
);

export const Gear = () => (
  <LineIcon {...ROUND_STROKE}>
    <circle cx="8" cy="8" r="2.2" />
    <path d="M8 1.5v2M8 12.5v2M1.5 8h2M12.5 8h2M3.4 3.4l1.4 1.4M11.2 11.2l1.4 1.4M3.4 12.6l1.4-1.4M11.2 4.8l1.4-1.4" />
  </LineIcon>
);

export const Camera = ({ size = 22 }: { size?: number }) => (
  <LineIcon {...ROUND_STROKE} size={size}>
    <path d="M2 5.5h2.5L6 3.5h4l1.5 2H14v7.5H2z" />
    <circle cx="8" cy="9" r="2.3" />
  </LineIcon>
);

export const PlayTriangle = ({ size = 7 }: { size?: number }) => (
  <LineIcon size={size} viewBox="0 0 8 8" stroke="none">
    <path d="M1 0.5l6.5 3.5L1 7.5z" fill="currentColor" />
  </LineIcon>
);
