export { Button, type ButtonProps, type ButtonVariant } from "./Button";
export { IconButton, type IconButtonProps } from "./IconButton";
export { CopyFlash, type CopyFlashProps } from "./CopyFlash";
export { LineIcon, ROUND_STROKE, type LineIconProps } from "./LineIcon";
export { Segmented, Toggle, type SegmentedProps, type ToggleProps } from "./Segmented";
