import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AuthProvider } from "./components/workstation/auth";
import { AppRoot } from "./components/workstation/startup";
import "./index.css";
import "./styles/theme.css";
import "./styles/startup.css";
import "./styles/sign-in.css";
import { installDevelopmentLogForwarding } from "./lib/dev-log-sink";
import { applySavedTheme } from "./lib/theme";

function applyStartupAttributes() {
  const root = document.documentElement;
  applySavedTheme(root);
  const query = (q: string) => (typeof window.matchMedia === "function" ? window.matchMedia(q).matches : false);
  root.setAttribute("data-reduced-motion", String(query("(prefers-reduced-motion: reduce)")));
  root.setAttribute("data-forced-colors", String(query("(forced-colors: active)")));
}

applyStartupAttributes();
// A constant false in release builds, so the forwarding is left out of them.
if (import.meta.env.DEV) installDevelopmentLogForwarding();
// The test flavour's end-to-end tests reach the runtime client here; a constant false elsewhere drops the chunk.
if (import.meta.env.MODE === "test") void import("./test-support/runtime-window").then((module) => module.exposeRuntime());
for (const level of ["log", "debug", "info"] as const) {
  console[level] = () => {};
}
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AuthProvider>
      <AppRoot />
    </AuthProvider>
  </StrictMode>,
);
