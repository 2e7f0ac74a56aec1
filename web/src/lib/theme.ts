// The saved theme ("ombra_theme") on the document's root element; "light" when it is missing or unreadable.
export const THEME_STORAGE_KEY = "ombra_theme";

export type Theme = "light" | "dark";

/** The theme the page starts with: the saved one, "light" when it is missing or unreadable. */
export function savedTheme(): Theme {
  try {
    return window.localStorage.getItem(THEME_STORAGE_KEY) === "dark" ? "dark" : "light";
  } catch {
    return "light";
  }
}

export function applySavedTheme(root: HTMLElement = document.documentElement) {
  root.setAttribute("data-theme", savedTheme());
}
