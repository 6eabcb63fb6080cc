// The picker's line icons, drawn in the current text colour.
import { LineIcon, ROUND_STROKE } from "../../shared/components";

export const CopyIcon = () => (
  <LineIcon {...ROUND_STROKE} size={14} data-icon="copy">
    <rect x="5.5" y="5.5" width="8" height="8" rx="1.6" />
    <path d="M10.5 3.2V3a1.5 1.5 0 0 0-1.5-1.5H4A1.5 1.5 0 0 0 2.5 3v5A1.5 1.5 0 0 0 4 9.5h.2" />
  </LineIcon>
);

export const CheckIcon = () => (
  <LineIcon {...ROUND_STROKE} size={14} data-icon="check" strokeWidth={2}>
    <path d="M3 8.5l3.2 3L13 4.5" />
  </LineIcon>
);

export const CloseIcon = () => (
  <LineIcon {...ROUND_STROKE} size={12}>
    <path d="M4 4l8 8M12 4l-8 8" />
  </LineIcon>
);
