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
