// The saved theme ("ombra_theme") on the document's root element; "light" when it is missing or unreadable.
export const THEME_STORAGE_KEY = "ombra_theme";

export function applySavedTheme(root: HTMLElement = document.documentElement) {
  let theme = "light";
  try {
    if (window.localStorage.getItem(THEME_STORAGE_KEY) === "dark") theme = "dark";
  } catch {
    theme = "light";
  }
  root.setAttribute("data-theme", theme);
}
