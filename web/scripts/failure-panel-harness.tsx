// Loaded by startup-screenshots.mjs through the development server: draws a view that fails inside an error
// boundary, over the page, so that the failure panel can be looked at.
import { createRoot } from "react-dom/client";
import { ErrorBoundary } from "../src/components/workstation/startup";

function BrokenChronology(): never {
  throw new TypeError("Cannot read properties of undefined (reading 'entries')");
}

export function showFailurePanel() {
  document.getElementById("root")!.style.display = "none";
  const host = document.createElement("div");
  host.style.cssText = "padding: 32px; height: 100%; box-sizing: border-box; background: var(--ws-bg);";
  document.body.appendChild(host);
  createRoot(host).render(
    <ErrorBoundary title="Chronology Error" reporter={{ report: (input, failure) => ({ ...input, failure }) as never }}>
      <BrokenChronology />
    </ErrorBoundary>,
  );
}
