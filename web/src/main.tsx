import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppRoot } from "./AppRoot";
import "./index.css";
import { installDevelopmentLogForwarding } from "./lib/dev-log-sink";

function applyStartupAttributes() {
  const root = document.documentElement;
  let theme = "light";
  try {
    if (window.localStorage.getItem("ombra_theme") === "dark") theme = "dark";
  } catch {
    theme = "light";
  }
  root.setAttribute("data-theme", theme);
  const query = (q: string) => (typeof window.matchMedia === "function" ? window.matchMedia(q).matches : false);
  root.setAttribute("data-reduced-motion", String(query("(prefers-reduced-motion: reduce)")));
  root.setAttribute("data-forced-colors", String(query("(forced-colors: active)")));
}

applyStartupAttributes();
// A constant false in release builds, so the forwarding is left out of them.
if (import.meta.env.DEV) installDevelopmentLogForwarding();
for (const level of ["log", "debug", "info"] as const) {
  console[level] = () => {};
}
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
