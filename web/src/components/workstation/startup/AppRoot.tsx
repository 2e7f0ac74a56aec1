// The root of the interface: it decides what fills the window. First the update splash (once per web view
// session), then the loading screen while the saved sign-in is restored, then the sign-in screen or the
// workstation. Every change of the sign-in status or of local mode decides again.
import { lazy, Suspense, useEffect, useState } from "react";
import { applySavedTheme } from "../../../lib/theme";
import { useAuth } from "../auth";
import { SignInScreen } from "../sign-in";
import { ErrorBoundary } from "../../primitives/ErrorBoundary";
import { OpeningWorkspaceScreen } from "./OpeningWorkspaceScreen";
import { UpdateSplash } from "./UpdateSplash";

export const UPDATE_MARKER_KEY = "ombra_update_checked";

// Loaded on first need, not with the page.
const Workstation = lazy(() => import("../shell").then((m) => ({ default: m.Workstation })));

function readMarker(): boolean {
  try {
    return window.sessionStorage.getItem(UPDATE_MARKER_KEY) === "true";
  } catch {
    return false;
  }
}

function writeMarker() {
  try {
    window.sessionStorage.setItem(UPDATE_MARKER_KEY, "true");
  } catch (failure) {
    console.warn("Unable to keep the update check marker:", failure);
  }
}

export function AppRoot() {
  const { status, localMode, enterLocalMode } = useAuth();
  const [checked, setChecked] = useState<boolean>(readMarker);
  useEffect(() => applySavedTheme(), []);

  if (!checked) {
    return (
      <UpdateSplash
        onComplete={() => {
          writeMarker();
          setChecked(true);
        }}
      />
    );
  }
  if (status === "loading") return <OpeningWorkspaceScreen />;
  if (status === "unauthenticated" && !localMode) return <SignInScreen onContinueOffline={enterLocalMode} />;
  return (
    <ErrorBoundary
      title="Workstation Fatal Error"
      message="Tessaron has encountered a fatal runtime crash. Reset the workstation application to recover."
    >
      <Suspense fallback={<div className="app-loading-screen">OPENING WORKSPACE...</div>}>
        <Workstation />
      </Suspense>
    </ErrorBoundary>
  );
}
