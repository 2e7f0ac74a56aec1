// The centre views: which module each loads, its loading text and the title of its error boundary.
import { lazy, Suspense, type ReactNode } from "react";
import type { ErrorReporter } from "../../../lib/error-report";
import { ErrorBoundary } from "../../primitives/ErrorBoundary";

export const modules = {
  OverviewDashboard: lazy(() => import("../overview").then((m) => ({ default: m.OverviewDashboard }))),
  ChronologyEngine: lazy(() => import("../timeline").then((m) => ({ default: m.ChronologyEngine }))),
  DocumentPreview: lazy(() => import("../preview").then((m) => ({ default: m.DocumentPreview }))),
  DuzirUra: lazy(() => import("../drafting").then((m) => ({ default: m.DuzirUra }))),
  LiveCitator: lazy(() => import("../research").then((m) => ({ default: m.LiveCitator }))),
  ResearchPinboard: lazy(() => import("../research").then((m) => ({ default: m.ResearchPinboard }))),
  MatterIntelligenceWorkspace: lazy(() => import("../intelligence").then((m) => ({ default: m.MatterIntelligenceWorkspace }))),
  DeadlineTracker: lazy(() => import("../timeline").then((m) => ({ default: m.DeadlineTracker }))),
  ClientDirectory: lazy(() => import("../clients").then((m) => ({ default: m.ClientDirectory }))),
  BillingPanel: lazy(() => import("../billing").then((m) => ({ default: m.BillingPanel }))),
  CaseKnowledgeGraph: lazy(() => import("../graph").then((m) => ({ default: m.CaseKnowledgeGraph }))),
  RecentsPanel: lazy(() => import("../recents").then((m) => ({ default: m.RecentsPanel }))),
  CopilotArtifactCenter: lazy(() => import("../copilot/CopilotArtifactCenter").then((m) => ({ default: m.CopilotArtifactCenter }))),
  CopilotWorkspace: lazy(() => import("../copilot/CopilotWorkspace").then((m) => ({ default: m.CopilotWorkspace }))),
  SidebarPanel: lazy(() => import("../sidebar").then((m) => ({ default: m.SidebarPanel }))),
  SettingsPanel: lazy(() => import("../settings").then((m) => ({ default: m.SettingsPanel }))),
};

export const VIEW_IDS = [
  "overview",
  "evidence",
  "drafting",
  "research",
  "intelligence",
  "calendar",
  "clients",
  "billing",
  "graph",
  "recents",
] as const;
export type ViewId = (typeof VIEW_IDS)[number];

export const VIEW_LABELS: Record<ViewId, string> = {
  overview: "Overview",
  evidence: "Evidence",
  drafting: "Drafting",
  research: "Research",
  intelligence: "Intelligence",
  calendar: "Calendar",
  clients: "Clients",
  billing: "Billing",
  graph: "Knowledge Graph",
  recents: "Recents",
};

export const ERROR_TITLES: Record<ViewId, string> = {
  overview: "Overview Dashboard Error",
  evidence: "Evidence Workspace Error",
  drafting: "Drafting Canvas Error",
  research: "Research Workspace Error",
  intelligence: "Matter Intelligence Error",
  calendar: "Calendar Error",
  clients: "Client Directory Error",
  billing: "Billing Error",
  graph: "Knowledge Graph Error",
  recents: "Recents Error",
};

export function Loading({ label }: { label: string }) {
  return (
    <div className="ws-view-loading" role="status">
      Loading {label}...
    </div>
  );
}

export function Lazy({ label, children }: { label: string; children: ReactNode }) {
  return <Suspense fallback={<Loading label={label} />}>{children}</Suspense>;
}

export function ViewBoundary({ view, reporter, children }: { view: ViewId; reporter: ErrorReporter; children: ReactNode }) {
  return (
    <ErrorBoundary key={view} title={ERROR_TITLES[view]} reporter={reporter}>
      {children}
    </ErrorBoundary>
  );
}
