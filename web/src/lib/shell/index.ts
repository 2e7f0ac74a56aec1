export {
  storageScopeHash,
  normalizeLayout,
  clampLeft,
  clampRight,
  rightMax,
  WorkstationLayoutStore,
  DEFAULT_LAYOUT,
  LEFT_MIN,
  LEFT_MAX,
  RIGHT_MIN,
  RIGHT_MAX,
  V1_KEY,
  V2_KEY,
} from "./layout";
export type { PaneLayout } from "./layout";
export { shortcutOf, isEditableElement } from "./shortcuts";
export type { ShortcutAction, ShortcutKey } from "./shortcuts";
