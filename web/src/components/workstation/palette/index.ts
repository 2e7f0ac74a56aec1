export { CommandPalette, isPaletteKey, OPEN_GLOBAL_SEARCH } from "./CommandPalette";
