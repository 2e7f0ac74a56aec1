// The workstation settings drawer.
export { SettingsPanel, SETTINGS_TABS, tabForKey } from "./SettingsPanel";
export { flushSettingSaves, SETTING_SAVE_DELAY_MS } from "./useSettingField";
export { PASSPHRASE_MISMATCH } from "./prompts";
