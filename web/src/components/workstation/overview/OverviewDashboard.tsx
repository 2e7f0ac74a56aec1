// The overview dashboard: one page that sums up the active matter, computes its hearing readiness, shows the
// integrity score and its findings, keeps the task workflow and the document review queue, and leads to the
// other views. It changes records only through the matter store; stored texts render as text, never as HTML.
import { AlertTriangle, BookOpen, CalendarDays, Check, FileText, FolderOpen, Gavel, Loader2, PenLine, RotateCcw, Shield, Target, Upload } from "lucide-react";
import { useEffect, useMemo, useState, type KeyboardEvent, type ReactNode } from "react";
import { textOf, type DocumentReviewEntry } from "../../../lib/desktop-bridge";
import { workflowTemplates, type WorkflowTask } from "../../../lib/matter";
import { reasonText } from "../../../lib/reason-texts";
import type { MatterHealth } from "../../../lib/verification-engine";
import { Button } from "../../primitives/Button";
import { useMatter, useMatterCommands, useMatterProjection, type ActiveMatter } from "../matter";
import { useWorkspace } from "../workspace";
import {
  dateBox,
  datedDeadlines,
  deadlinePill,
  documentBadge,
  documentSize,
  groupByPhase,
  hearingReadiness,
  isActiveCitation,
  isExtracting,
  isIndexed,
  longDate,
  shownName,
} from "./overview-model";
import "./overview.css";

type Item = Record<string, unknown>;

export interface OverviewDashboardProps {
  activeMatter: ActiveMatter | null;
  matterHealth: MatterHealth | null;
  setCurrentView(view: string): void;
  onImportFiles(): void;
}

const str = (value: unknown) => (typeof value === "string" ? value : "");
const first = (...values: unknown[]) => values.map(str).find((v) => v !== "") ?? "";
const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

function scrollToCard(id: string) {
  const element = document.getElementById(id);
  if (!element) return;
  element.scrollIntoView?.({ behavior: "smooth", block: "center" });
  element.classList.add("ws-highlight-pulse");
  setTimeout(() => element.classList.remove("ws-highlight-pulse"), 1500);
}

/** Enter or Space on an element that acts as a button. */
const onActivate = (run: () => void) => (event: KeyboardEvent) => {
  if (event.key === "Enter" || event.key === " ") {
    event.preventDefault();
    run();
  }
};

function Ring({ value }: { value: number }) {
  const clamped = Math.max(0, Math.min(100, value));
  const circumference = 2 * Math.PI * 16;
  return (
    <svg className="ov-ring" viewBox="0 0 40 40" aria-hidden="true">
      <circle cx="20" cy="20" r="16" className="ov-ring-track" />
      <circle cx="20" cy="20" r="16" className="ov-ring-fill" strokeDasharray={`${(circumference * clamped) / 100} ${circumference}`} />
    </svg>
  );
}

function Card({ id, title, icon, meta, actions, children }: { id?: string; title: string; icon?: ReactNode; meta?: ReactNode; actions?: ReactNode; children: ReactNode }) {
  return (
    <section id={id} className="ov-card" aria-label={title}>
      <header className="ov-card-head">
        <h3>
          {icon}
          {title}
        </h3>
        {meta && <span className="ov-card-meta">{meta}</span>}
        {actions && <span className="ov-card-actions">{actions}</span>}
      </header>
      {children}
    </section>
  );
}

function Empty({ children, action }: { children: ReactNode; action?: ReactNode }) {
  return (
    <div className="ov-empty">
      <p>{children}</p>
      {action}
    </div>
  );
}

/** The hook's answer, or null outside a matter provider: the checklist's boxes are inert then. */
function useOptionalToggle() {
  try {
    return useMatterCommands().toggleTaskStatus;
  } catch {
    return null;
  }
}

export function OverviewDashboard({ activeMatter, matterHealth, setCurrentView, onImportFiles }: OverviewDashboardProps) {
  const { activeMatterId, selectWorkflowTemplate, toggleTaskStatus, setActiveTask, showToast, documents } = useMatter();
  const checklistToggle = useOptionalToggle();
  const { selectFile } = useWorkspace();
  const matter = (activeMatter ?? {}) as Partial<ActiveMatter> & Item;
  const files = (matter.files ?? []) as unknown as Item[];
  const chronology = (matter.chronology ?? []) as unknown as Item[];
  const citations = (matter.citations ?? []) as unknown as Item[];
  const deadlines = (matter.deadlines ?? []) as unknown as Item[];
  const drafts = (matter.draftVersions ?? []) as unknown as Item[];
  const tasks = (matter.workflowTasks ?? []) as WorkflowTask[];
  const anomalies = Array.isArray(matter.anomalies) ? (matter.anomalies as Item[]) : [];
  const activeWorkflowId = matter.activeWorkflowId ?? null;
  const activeTaskId = matter.activeTaskId ?? null;
  const now = useMemo(() => new Date(), [deadlines]);

  const readiness = hearingReadiness({ ...matter, files, chronology, citations, draftVersions: drafts, workflowTasks: tasks as unknown as Item[], deadlines });
  const score = typeof matterHealth?.score === "number" && Number.isFinite(matterHealth.score) ? matterHealth.score : 55;
  const warnings = matterHealth?.audit.filter((f) => f.status === "warning").length ?? 0;
  const indexed = files.filter(isIndexed).length;
  const extracting = files.some(isExtracting);
  const activeCitations = citations.filter(isActiveCitation).length;
  const dated = datedDeadlines(deadlines);
  const pending = tasks.filter((t) => t.status !== "completed").slice(0, 4);

  const title = first(matter.name) || "Untitled Matter";
  const category = first(matter.type, matter.category);
  const court = first(matter.court, matter.forum);
  const stage = first(matter.stage) || (deadlines.length ? "Hearing Scheduled" : "Pre-Trial Evaluation");
  const identifier = first(matter.cnr, matter.caseNumber, matter.firNumber);
  const client = first(matter.client, matter.clientName);
  // "None" is the stored outcome of a matter that has none yet.
  const outcome = first(matter.outcome) === "None" ? "" : first(matter.outcome);
  const judgeNotes = first(matter.judgeNotes);

  // The review queue: loaded when the panel opens, whenever the active matter changes and whenever a document's
  // extraction comes to need review while the panel is open.
  const [reviews, setReviews] = useState<DocumentReviewEntry[]>([]);
  const [reviewRound, setReviewRound] = useState(0);
  const needingReview = useMatterProjection((state) =>
    Object.keys(state.extraction)
      .filter((versionId) => state.extraction[versionId].stage === "needsReview")
      .sort()
      .join(" "),
  );
  useEffect(() => {
    if (!activeMatterId) return;
    let live = true;
    documents
      .listDocumentReviews()
      .then((list) => live && setReviews(list.filter((entry) => entry.status === "open")))
      .catch((failure) => live && showToast(textOf(failure), "error"));
    return () => {
      live = false;
    };
  }, [activeMatterId, documents, reviewRound, needingReview, showToast]);

  async function decide(entry: DocumentReviewEntry, status: "resolved" | "dismissed") {
    try {
      await documents.resolveDocumentReview(entry.documentVersionId, status);
    } catch (failure) {
      showToast(textOf(failure), "error");
    }
    setReviewRound((n) => n + 1);
  }

  async function call(run: () => Promise<{ ok: boolean; error?: string }>, fallback: string) {
    try {
      const result = await run();
      if (!result.ok && result.error) showToast(result.error, "error");
    } catch (failure) {
      showToast((failure instanceof Error && failure.message) || fallback, "error");
    }
  }

  const chooseTemplate = (id: string) => call(() => selectWorkflowTemplate(id), "Failed to select workflow template");
  const resetWorkflow = () => call(() => selectWorkflowTemplate(null), "Failed to reset workflow");
  const toggle = (id: string) => call(() => toggleTaskStatus(id), "Failed to toggle task status");
  const focus = (id: string) => call(() => setActiveTask(id), "Failed to set active task");

  function openReadiness() {
    if (activeWorkflowId && chronology.length === 0) scrollToCard("interactive-chronology-card");
    else if (activeWorkflowId) setCurrentView("intelligence");
    else scrollToCard("case-workflow-checklist");
  }

  const completed = tasks.filter((t) => t.status === "completed").length;
  const progress = tasks.length ? Math.floor((100 * completed) / tasks.length + 0.5) : 0;
  const template = workflowTemplates.find((t) => t.id === activeWorkflowId);

  return (
    <div className="ov-page">
      <header className="ov-header">
        <div>
          <h2 className="ov-title">{title}</h2>
          <div className="ov-badges">
            <span className="ov-badge">{category || "General Legal Practice"}</span>
            <span className="ov-badge">{court || "Court / Tribunal Not Specified"}</span>
            <span className="ov-badge ov-badge--accent">{stage}</span>
            {client && <span className="ov-badge">Client: {client}</span>}
            {identifier && <span className="ov-badge">{identifier}</span>}
          </div>
        </div>
        <div className="ov-quick">
          <Button size="sm" onClick={() => setCurrentView("drafting")}>
            <PenLine size={14} aria-hidden="true" /> Drafting Canvas
          </Button>
          <Button size="sm" onClick={() => setCurrentView("research")}>
            <BookOpen size={14} aria-hidden="true" /> Legal Citations
          </Button>
          <Button size="sm" onClick={() => setCurrentView("evidence")}>
            <FolderOpen size={14} aria-hidden="true" /> Review Evidence
          </Button>
          <Button size="sm" variant="primary" onClick={onImportFiles}>
            <Upload size={14} aria-hidden="true" /> Import Documents
          </Button>
        </div>
      </header>

      {activeMatter && !activeMatter.recordsLoaded && (
        <p className="ov-muted ov-loading" role="status">
          <Loader2 size={14} className="ws-spin" aria-hidden="true" /> Loading the matter's records...
        </p>
      )}

      {anomalies.length > 0 && (
        <Card title="Evidentiary Integrity & Act Transitions" icon={<AlertTriangle size={14} aria-hidden="true" />}>
          <ul className="ov-list">
            {anomalies.map((anomaly, i) => (
              <li key={str(anomaly.id) || i}>
                <strong>{str(anomaly.title)}:</strong> {str(anomaly.desc)}
              </li>
            ))}
          </ul>
        </Card>
      )}

      <div className="ov-scores">
        <button type="button" className="ov-score" title="Click to view hearing preparedness details" onClick={openReadiness}>
          <Ring value={readiness} />
          <span className="ov-score-body">
            <span className="ov-score-name">Hearing Readiness</span>
            <span className="ov-score-figure">{readiness}%</span>
            <span className="ov-score-note">
              {readiness >= 75 ? "High hearing preparedness" : readiness > 0 ? "Click to view checklist & steps" : "Click to select workflow & evaluate"}
            </span>
          </span>
        </button>
        <button
          type="button"
          className="ov-score"
          title="Click to view statutory audit checks and warnings"
          onClick={() => matterHealth && scrollToCard("matter-health-audit-log")}
        >
          <Ring value={score} />
          <span className="ov-score-body">
            <span className="ov-score-name">Statutory Health</span>
            <span className="ov-score-figure">{score}/100</span>
            <span className="ov-score-note">
              {warnings > 0 ? `${warnings} item(s) need attention • Click to review` : "All statutory grounding checks optimal"}
            </span>
          </span>
        </button>
        <button type="button" className="ov-score" title="Click to open Evidence Workspace" onClick={() => setCurrentView("evidence")}>
          <Shield size={22} aria-hidden="true" className="ov-score-icon" />
          <span className="ov-score-body">
            <span className="ov-score-name">Evidentiary Vault</span>
            <span className="ov-score-figure">{plural(files.length, "file", "files")}</span>
            <span className="ov-score-note">{indexed > 0 ? `${indexed} indexed in custody` : "Ready for evidence ingestion"}</span>
          </span>
        </button>
        <button type="button" className="ov-score" title="Click to open Legal Citations & Research" onClick={() => setCurrentView("research")}>
          <Gavel size={22} aria-hidden="true" className="ov-score-icon" />
          <span className="ov-score-body">
            <span className="ov-score-name">Legal Precedents</span>
            <span className="ov-score-figure">{plural(citations.length, "citation", "citations")}</span>
            <span className="ov-score-note">{activeCitations > 0 ? `${activeCitations} active authorities` : "Add statutory citations"}</span>
          </span>
        </button>
      </div>

      <div className="ov-columns">
        <div className="ov-main">
          <Card
            id="interactive-chronology-card"
            title="Interactive Chronology & Timeline"
            actions={<Button size="sm" variant="ghost" onClick={() => setCurrentView("evidence")}>View Full</Button>}
          >
            {chronology.length > 0 ? (
              <ol className="ov-timeline">
                {chronology.map((entry, i) => (
                  <li key={str(entry.id) || i} className={entry.hasAnomaly ? "ov-timeline-item ov-timeline-item--danger" : "ov-timeline-item"}>
                    <span className="ov-timeline-date">{str(entry.date) || "—"}</span>
                    <span className="ov-timeline-event">{str(entry.event) || "Unnamed Event"}</span>
                    {first(entry.description, entry.details) && <span className="ov-muted">{first(entry.description, entry.details)}</span>}
                    {str(entry.sourceReference) && <span className="ov-muted">Source: {str(entry.sourceReference)}</span>}
                    {Boolean(entry.hasAnomaly) && <span className="ov-badge ov-badge--danger">INTEGRITY ANOMALY</span>}
                  </li>
                ))}
              </ol>
            ) : extracting ? (
              <p className="ov-muted" role="status">
                <Loader2 size={14} className="ws-spin" aria-hidden="true" /> Extracting chronology and timeline events from documents...
              </p>
            ) : (
              <Empty action={<Button size="sm" onClick={() => setCurrentView("evidence")}>Open Timeline Engine</Button>}>
                No chronology has been recorded yet. Add events manually in the Evidence workspace or review source-linked extractions from indexed documents.
              </Empty>
            )}
          </Card>

          <Card
            title="Case Documents & Evidentiary Vault"
            meta={plural(files.length, "document", "documents")}
            actions={
              <>
                <Button size="sm" variant="ghost" onClick={onImportFiles}>+ Import</Button>
                <Button size="sm" variant="ghost" onClick={() => setCurrentView("evidence")}>Open Vault</Button>
              </>
            }
          >
            {files.length > 0 ? (
              <ul className="ov-rows">
                {files.map((file, i) => {
                  const size = documentSize(file.size);
                  const created = str(file.createdAt);
                  return (
                    <li key={str(file.id) || i}>
                      <button
                        type="button"
                        className="ov-row"
                        title="Click to preview file in Evidence view"
                        onClick={() => {
                          selectFile({ path: str(file.path) || shownName(file), name: shownName(file), extension: str(file.extension) });
                          setCurrentView("evidence");
                        }}
                      >
                        <span className="ov-badge">{documentBadge(file)}</span>
                        <span className="ov-row-name">{shownName(file)}</span>
                        <span className="ov-muted">
                          {size}
                          {created && ` • ${longDate(created)}`}
                        </span>
                        <span className={isExtracting(file) ? "ov-badge ov-badge--warning" : "ov-badge ov-badge--ok"}>
                          {isExtracting(file) ? "Extracting" : "Indexed & Verified"}
                        </span>
                      </button>
                    </li>
                  );
                })}
              </ul>
            ) : (
              <Empty action={<Button size="sm" onClick={onImportFiles}>Import Case Files</Button>}>
                No documents uploaded to this matter yet. Ingest charge sheets, FIRs, witness statements, or digital evidence to enable AI statutory verification.
              </Empty>
            )}
          </Card>

          <Card
            title="Statutory Provisions & Precedents"
            meta={`${citations.length} tracked`}
            actions={<Button size="sm" variant="ghost" onClick={() => setCurrentView("research")}>Open Citator</Button>}
          >
            {citations.length > 0 ? (
              <ul className="ov-rows">
                {citations.map((citation, i) => {
                  const status = str(citation.status);
                  const act = str(citation.act);
                  const citationCourt = str(citation.court);
                  const year = citation.year !== undefined && citation.year !== null && citation.year !== "" ? String(citation.year) : "";
                  const ratio = first(citation.keyRatio, citation.description, citation.notes);
                  return (
                    <li key={str(citation.id) || i}>
                      <button type="button" className="ov-row ov-row--stack" onClick={() => setCurrentView("research")}>
                        <span className="ov-row-line">
                          <span className="ov-row-name">{first(citation.title, citation.section, citation.name, citation.citation) || "Statutory Authority"}</span>
                          <span className={status === "repealed" || status === "overruled" ? "ov-badge ov-badge--danger" : "ov-badge ov-badge--ok"}>
                            {status === "repealed" ? "Repealed Act" : status === "overruled" ? "Overruled" : "Valid Authority"}
                          </span>
                        </span>
                        {(act || citationCourt) && (
                          <span className="ov-muted">
                            {act}
                            {citationCourt && ` • ${citationCourt}`}
                            {year && ` (${year})`}
                          </span>
                        )}
                        {ratio && <span className="ov-muted">{ratio}</span>}
                        {str(citation.equivalent) && <span className="ov-muted">Transition Equivalent: {str(citation.equivalent)}</span>}
                      </button>
                    </li>
                  );
                })}
              </ul>
            ) : (
              <Empty action={<Button size="sm" onClick={() => setCurrentView("research")}>Search Legal Citator</Button>}>
                No statutory provisions or case precedents pinned to this matter. Add citations from the Indian Legal Code or Research Pinboard.
              </Empty>
            )}
          </Card>

          <Card
            id="case-workflow-checklist"
            title="Case Workflow Checklist"
            icon={<Target size={14} aria-hidden="true" />}
            actions={
              activeWorkflowId ? (
                <Button size="sm" variant="ghost" title="Change Workflow Template" onClick={() => void resetWorkflow()}>
                  <RotateCcw size={12} aria-hidden="true" /> Reset
                </Button>
              ) : undefined
            }
          >
            {activeWorkflowId ? (
              <div className="ov-workflow">
                <p className="ov-workflow-name">{template?.name ?? "Active Workflow"}</p>
                <div className="ov-progress">
                  <span>Progress</span>
                  <span>
                    {completed}/{tasks.length} Tasks ({progress}%)
                  </span>
                </div>
                <div className="ov-progress-bar" role="progressbar" aria-label="Workflow progress" aria-valuenow={progress} aria-valuemin={0} aria-valuemax={100}>
                  <span style={{ width: `${progress}%` }} />
                </div>
                {groupByPhase(tasks).map(([phase, group]) => (
                  <div key={phase} className="ov-phase">
                    <h4>{phase}</h4>
                    <ul className="ov-tasks">
                      {group.map((task) => {
                        const isFocus = task.id === activeTaskId;
                        return (
                          <li key={task.id} className={isFocus ? "ov-task ov-task--focus" : "ov-task"}>
                            <button
                              type="button"
                              className={`ov-status ov-status--${task.status}`}
                              title={`Status: ${task.status} (Click to toggle)`}
                              aria-label={`Toggle checklist status for: ${task.title}`}
                              onClick={() => void toggle(task.id)}
                            >
                              {task.status === "completed" ? <Check size={12} aria-hidden="true" /> : task.status === "in-progress" ? "•" : ""}
                            </button>
                            <span
                              className="ov-task-text"
                              role="button"
                              tabIndex={0}
                              aria-label={`Select active focus task: ${task.title}`}
                              onClick={() => void focus(task.id)}
                              onKeyDown={onActivate(() => void focus(task.id))}
                            >
                              <span className="ov-task-title">{task.title}</span>
                              {task.description && <span className="ov-muted">{task.description}</span>}
                            </span>
                            <button
                              type="button"
                              className={isFocus ? "ov-focus ov-focus--on" : "ov-focus"}
                              title={isFocus ? "Active Case Focus" : "Set as Active Focus"}
                              aria-label={`Set active case focus to: ${task.title}`}
                              aria-pressed={isFocus}
                              onClick={() => void focus(task.id)}
                            >
                              <Target size={12} aria-hidden="true" />
                            </button>
                          </li>
                        );
                      })}
                    </ul>
                  </div>
                ))}
              </div>
            ) : (
              <div className="ov-templates">
                <p className="ov-workflow-name">Select Case Workflow</p>
                <p className="ov-muted">Choose a structured template to organize checklists and track progress.</p>
                <div className="ov-template-grid">
                  {workflowTemplates.map((t) => (
                    <button
                      key={t.id}
                      type="button"
                      className="ov-template"
                      aria-label={`Select workflow template: ${t.name || "Template"}`}
                      onClick={() => void chooseTemplate(t.id)}
                    >
                      <span className="ov-task-title">{t.name || "Template"}</span>
                      <span className="ov-muted">{t.description}</span>
                    </button>
                  ))}
                </div>
              </div>
            )}
          </Card>
        </div>

        <div className="ov-side">
          <Card
            title="Court Calendar & Deadlines"
            icon={<CalendarDays size={14} aria-hidden="true" />}
            meta={`${deadlines.length} scheduled`}
            actions={<Button size="sm" variant="ghost" onClick={() => setCurrentView("calendar")}>Calendar</Button>}
          >
            {dated.length > 0 ? (
              <ul className="ov-rows">
                {dated.map((deadline, i) => {
                  const [day, month] = dateBox(deadline.date);
                  const pill = deadlinePill(deadline.date, now);
                  return (
                    <li key={str(deadline.id) || i} className="ov-deadline">
                      <span className="ov-datebox" aria-hidden="true">
                        <strong>{day}</strong>
                        <span>{month}</span>
                      </span>
                      <span className="ov-deadline-body">
                        <span className="ov-row-name">{str(deadline.label) || "Court Hearing"}</span>
                        <span className="ov-muted">{first(deadline.court, deadline.forum, deadline.type) || "Listing"}</span>
                      </span>
                      {pill && <span className={`ov-pill ov-pill--${pill.tone}`}>{pill.label}</span>}
                    </li>
                  );
                })}
              </ul>
            ) : (
              <Empty action={<Button size="sm" onClick={() => setCurrentView("calendar")}>Schedule Court Date</Button>}>No court dates or limitation periods recorded.</Empty>
            )}
          </Card>

          <Card
            title="Drafting Canvas & Pleadings"
            icon={<FileText size={14} aria-hidden="true" />}
            actions={<Button size="sm" variant="ghost" onClick={() => setCurrentView("drafting")}>Open DuzirUra</Button>}
          >
            {drafts.length > 0 ? (
              <ul className="ov-rows">
                {drafts.slice(0, 3).map((draft, i) => {
                  const metadata = (draft.metadata ?? {}) as Item;
                  const version = draft.versionNumber;
                  return (
                    <li key={str(draft.id) || i} className="ov-draft">
                      <span className="ov-row-name">{str(draft.title) || "Legal Pleading Draft"}</span>
                      <span className="ov-badge">{first(metadata.legalDocumentType, draft.documentType) || "Pleading"}</span>
                      <span className="ov-muted">
                        {typeof version === "number" && `Rev ${version}`}
                        {str(draft.updatedAt) && ` • ${longDate(draft.updatedAt)}`}
                      </span>
                      <Button size="sm" variant="ghost" onClick={() => setCurrentView("drafting")}>Edit</Button>
                    </li>
                  );
                })}
              </ul>
            ) : (
              <Empty action={<Button size="sm" onClick={() => setCurrentView("drafting")}>Start New Draft</Button>}>No saved draft versions in this matter.</Empty>
            )}
          </Card>

          <Card title="Document Review Queue" meta={reviews.length ? `${reviews.length} open` : undefined}>
            {reviews.length > 0 ? (
              <ul className="ov-rows">
                {reviews.map((entry) => (
                  <li key={entry.documentVersionId} className="ov-review">
                    <span className="ov-row-name">{entry.documentName}</span>
                    <span className="ov-muted">{reasonText(entry.reason, "extraction_failed")}</span>
                    <span className="ov-review-actions">
                      <Button size="sm" onClick={() => void decide(entry, "resolved")}>Reviewed</Button>
                      <Button size="sm" variant="ghost" onClick={() => void decide(entry, "dismissed")}>Dismiss</Button>
                    </span>
                  </li>
                ))}
              </ul>
            ) : (
              <p className="ov-muted">No extraction reviews are pending.</p>
            )}
          </Card>

          <Card title="Hearing Checklist" meta={dated.length ? `Next: ${longDate(dated[0].date)}` : "No date scheduled"}>
            {pending.length > 0 ? (
              <ul className="ov-checklist">
                {pending.map((task) => (
                  <li key={task.id}>
                    <label>
                      <input
                        type="checkbox"
                        checked={false}
                        disabled={!checklistToggle}
                        onChange={() => checklistToggle && void call(() => checklistToggle(task.id), "Failed to toggle task status")}
                      />
                      {task.title}
                    </label>
                  </li>
                ))}
              </ul>
            ) : (
              <p className="ov-muted">No pending workflow tasks.</p>
            )}
          </Card>

          {matterHealth && (
            <Card id="matter-health-audit-log" title="Matter Health Audit Log">
              <ul className="ov-audit">
                {matterHealth.audit.map((finding, i) => (
                  <li key={i} className={`ov-finding ov-finding--${finding.status}`}>
                    <span aria-hidden="true">{finding.status === "success" ? "✓" : finding.status === "warning" ? "⚠" : "•"}</span>
                    <span>{finding.message}</span>
                  </li>
                ))}
              </ul>
            </Card>
          )}

          <Card title="Matter Registry & Forum">
            <table className="ov-registry">
              <tbody>
                <tr><th scope="row">Client</th><td>{client || "Direct Representation"}</td></tr>
                <tr><th scope="row">Forum / Court</th><td>{court || "N/A"}</td></tr>
                <tr><th scope="row">Presiding Bench</th><td>{first(matter.judge, matter.bench) || "Not Assigned"}</td></tr>
                <tr><th scope="row">Opposing Counsel</th><td>{first(matter.opposingCounsel, matter.oppositeParty) || "Not Recorded"}</td></tr>
                <tr><th scope="row">Category</th><td>{category || "General"}</td></tr>
                {identifier && <tr><th scope="row">Case / FIR ID</th><td>{identifier}</td></tr>}
                <tr><th scope="row">Status</th><td>{first(matter.status) || "Active"}</td></tr>
                {outcome && <tr><th scope="row">Outcome</th><td>{outcome}</td></tr>}
                {judgeNotes && <tr><th scope="row">Judge's Notes</th><td>{judgeNotes}</td></tr>}
                <tr><th scope="row">Opened</th><td>{str(matter.createdAt) ? longDate(matter.createdAt) : "Not recorded"}</td></tr>
              </tbody>
            </table>
          </Card>
        </div>
      </div>
    </div>
  );
}
