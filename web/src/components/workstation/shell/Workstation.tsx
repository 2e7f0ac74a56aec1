// The workstation module that the root loads after sign-in: the workspace folder, the service composition with
// the matter data layer, and the shell inside them.
import { lazy, Suspense } from "react";
import "../../../styles/shell.css";
import { WorkspaceProvider } from "../workspace";
import { WorkstationShell } from "./WorkstationShell";

const MatterIntelligenceComposition = lazy(() => import("../copilot/MatterIntelligenceComposition"));

export function Workstation() {
  return (
    <WorkspaceProvider>
      <Suspense fallback={<div className="ws-startup-screen" role="status" aria-label="Opening workspace" />}>
        <MatterIntelligenceComposition>
          <WorkstationShell />
        </MatterIntelligenceComposition>
      </Suspense>
    </WorkspaceProvider>
  );
}
