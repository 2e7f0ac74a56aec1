import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { removeFakeHost, type FakeRepository } from "../../../test-support/fake-host";
import { mountMatterPanel } from "../../../test-support/matter-panels";
import { matterStore } from "../../../lib/matter";
import { useMatter, useMatterProjection } from "../matter";
import { OverviewDashboard } from "./OverviewDashboard";

afterEach(() => {
  cleanup();
  removeFakeHost();
  vi.useRealTimers();
});

const views: string[] = [];
let imports = 0;

function Dashboard() {
  const { activeMatter } = useMatter();
  const health = useMatterProjection((s) => s.matterHealth);
  return <OverviewDashboard activeMatter={activeMatter} matterHealth={health} setCurrentView={(v) => views.push(v)} onImportFiles={() => (imports += 1)} />;
}

const payloads = (repo: FakeRepository) => repo.commands.map((c) => c.envelope.payload as Record<string, any>);
const card = (name: string) => screen.getByRole("region", { name });

describe("OverviewDashboard", () => {
  it("shows the empty matter's defaults, the score 55 and its audit log", async () => {
    await mountMatterPanel(<Dashboard />);
    await screen.findByRole("region", { name: "Matter Health Audit Log" });
    expect(screen.getByText("55/100")).toBeTruthy();
    expect(screen.getByText("1 item(s) need attention • Click to review")).toBeTruthy();
    expect(screen.getByText("0%")).toBeTruthy();
    expect(screen.getByText("Click to select workflow & evaluate")).toBeTruthy();
    expect(screen.getByText("Pre-Trial Evaluation")).toBeTruthy();
    const audit = card("Matter Health Audit Log");
    expect(within(audit).getAllByRole("listitem").map((li) => li.textContent)).toEqual([
      "⚠Timeline chronology is completely empty. Extract dates from documents to build the timeline.",
      "•No statutory citations referenced yet. Add applicable codes to the matter.",
    ]);
    expect(within(card("Matter Registry & Forum")).getByRole("row", { name: "Client A. Rao" })).toBeTruthy();
    expect(within(card("Document Review Queue")).getByText("No extraction reviews are pending.")).toBeTruthy();
    expect(within(card("Hearing Checklist")).getByText("No date scheduled")).toBeTruthy();
  });

  it("shows every stored field of the matter in the registry", async () => {
    await mountMatterPanel(<Dashboard />, (r) =>
      Object.assign(r.matters[0], {
        court: "Saket District Court", caseNumber: "CS 114/2021", status: "Pending", outcome: "Settled",
        opposingCounsel: "R. K. Tiwari", judgeNotes: "Mediation first", createdAt: "2021-03-10 09:30:00",
      }),
    );
    const rows = within(card("Matter Registry & Forum")).getAllByRole("row").map((row) => row.textContent);
    expect(rows).toEqual([
      "ClientA. Rao",
      "Forum / CourtSaket District Court",
      "Presiding BenchNot Assigned",
      "Opposing CounselR. K. Tiwari",
      "CategoryCivil",
      "Case / FIR IDCS 114/2021",
      "StatusPending",
      "OutcomeSettled",
      "Judge's NotesMediation first",
      "Opened10 Mar 2021",
    ]);
  });

  it("chooses a template, advances and focuses tasks, and resets the workflow", async () => {
    const { repo } = await mountMatterPanel(<Dashboard />);
    fireEvent.click(screen.getByRole("button", { name: "Select workflow template: Criminal Defense (Bail & Trial)" }));
    await screen.findByText("0/6 Tasks (0%)");
    expect(payloads(repo)[0].tasks.map((t: { id: string }) => t.id)).toEqual([1, 2, 3, 4, 5, 6].map((n) => `crim-${n}:m-1`));
    const checklist = card("Case Workflow Checklist");
    expect(within(checklist).getByText("Criminal Defense (Bail & Trial)")).toBeTruthy();
    expect(within(checklist).getAllByRole("heading", { level: 4 }).map((h) => h.textContent)).toEqual(["Pre-Trial Analysis", "Bail Stage", "Trial Preparation"]);

    fireEvent.click(screen.getByRole("button", { name: "Toggle checklist status for: Extract incident chronology" }));
    await waitFor(() => expect(payloads(repo)[1]).toMatchObject({ type: "taskSetStatus", id: "crim-2:m-1", status: "in-progress" }));
    const title = screen.getByRole("button", { name: "Select active focus task: Draft application for Discharge" });
    fireEvent.keyDown(title, { key: "Enter" });
    await waitFor(() => expect(payloads(repo)[2]).toMatchObject({ type: "taskSetActive", taskId: "crim-5:m-1" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Set active case focus to: Draft application for Discharge" }).getAttribute("title")).toBe("Active Case Focus"));
    fireEvent.keyDown(screen.getByRole("button", { name: "Select active focus task: Prepare cross-examination strategy" }), { key: " " });
    await waitFor(() => expect(payloads(repo)[3]).toMatchObject({ type: "taskSetActive", taskId: "crim-6:m-1" }));

    fireEvent.click(within(checklist).getByRole("button", { name: /Reset/ }));
    await screen.findByText("Select Case Workflow");
    expect(payloads(repo)[4]).toEqual({ type: "workflowReplace", matterId: "m-1", tasks: [] });
  });

  it("ticks a pending task of the hearing checklist one step, lists at most four and skips completed ones", async () => {
    const tasks = ["completed", "pending", "pending", "in-progress", "pending", "pending"].map((status, i) => ({
      id: `own-${i}`, matterId: "m-1", phase: "Own", title: `Task ${i}`, description: "", status, isActive: false,
    }));
    const { repo } = await mountMatterPanel(<Dashboard />, (r) => r.records.tasks.push(...tasks));
    const list = card("Hearing Checklist");
    expect(within(list).getAllByRole("checkbox").map((box) => box.parentElement!.textContent)).toEqual(["Task 1", "Task 2", "Task 3", "Task 4"]);
    expect(screen.getByText("Active Workflow")).toBeTruthy();
    fireEvent.click(within(list).getByRole("checkbox", { name: "Task 1" }));
    await waitFor(() => expect(payloads(repo)[0]).toMatchObject({ type: "taskSetStatus", id: "own-1", status: "in-progress" }));
  });

  it("shows a failed workflow command as an error toast and leaves the page as it was", async () => {
    const { toast } = await mountMatterPanel(<Dashboard />, (r) => r.failNext("workflowReplace", { code: "PERSISTENCE_ERROR", message: "The local repository operation failed" }));
    fireEvent.click(screen.getByRole("button", { name: "Select workflow template: Commercial Contract Dispute" }));
    await waitFor(() => expect(toast()).toEqual({ message: "The local repository operation failed", type: "error" }));
    expect(screen.getByText("Select Case Workflow")).toBeTruthy();
  });

  it("says each open review's reason in words, a password-protected PDF's included, never its code", async () => {
    const entry = (n: number, documentName: string, reason: string) => ({
      matterId: "m-1", documentVersionId: `v-${n}`, documentId: `d-${n}`, documentName, reason, status: "open", createdAt: `2026-01-0${n}`, resolvedAt: null,
    });
    await mountMatterPanel(<Dashboard />, (r) =>
      r.reviews.push(
        entry(1, "locked.pdf", "pdf_password_required"),
        entry(2, "scan.pdf", "scanned_or_image_pdf"),
        entry(3, "notes.docx", "extraction_failed"),
        entry(4, "odd.pdf", "a_reason_of_a_later_host"),
      ),
    );
    const queue = card("Document Review Queue");
    await within(queue).findByText("locked.pdf");
    const said = Object.fromEntries(within(queue).getAllByRole("listitem").map((li) => [li.firstElementChild!.textContent, li.children[1].textContent]));
    expect(said).toEqual({
      "locked.pdf": "The PDF is protected by a password, so its text cannot be read without it. Open it with its password, save a copy without the protection, and import that copy.",
      "scan.pdf": "The PDF holds no text to read; it looks like a scan. Read it yourself, or import a copy with a text layer.",
      "notes.docx": "The document's text could not be read. Open it yourself to check it, or import it again.",
      "odd.pdf": "The document's text could not be read. Open it yourself to check it, or import it again.",
    });
    expect(within(queue).queryByText(/_/)).toBeNull();
  });

  it("decides an open review and loads the queue again", async () => {
    const { calls } = await mountMatterPanel(<Dashboard />, (r) =>
      r.reviews.push(
        { matterId: "m-1", documentVersionId: "v-1", documentId: "d-1", documentName: "scan.pdf", reason: "scanned_or_image_pdf", status: "open", createdAt: "", resolvedAt: null },
        { matterId: "m-1", documentVersionId: "v-2", documentId: "d-2", documentName: "done.pdf", reason: "x", status: "resolved", createdAt: "", resolvedAt: "" },
      ),
    );
    const queue = card("Document Review Queue");
    await within(queue).findByText("scan.pdf");
    expect(within(queue).getByText("1 open")).toBeTruthy();
    expect(within(queue).getByText("The PDF holds no text to read; it looks like a scan. Read it yourself, or import a copy with a text layer.")).toBeTruthy();
    fireEvent.click(within(queue).getByRole("button", { name: "Reviewed" }));
    await within(queue).findByText("No extraction reviews are pending.");
    expect(calls.find((c) => c.cmd === "resolve_document_review")!.args).toEqual({
      input: { workspacePath: "/cases", matterId: "m-1", documentVersionId: "v-1", status: "resolved", expectedRevision: 0 },
    });
  });

  it("loads the queue again when a document's extraction comes to need review while the panel is open", async () => {
    const { repo, calls } = await mountMatterPanel(<Dashboard />);
    const queue = card("Document Review Queue");
    await within(queue).findByText("No extraction reviews are pending.");
    const loads = () => calls.filter((c) => c.cmd === "list_document_reviews").length;
    const before = loads();
    // Extractions that end done ask for nothing.
    matterStore.setState((state) => ({ extraction: { ...state.extraction, "v-0": { stage: "done" } } }));
    repo.reviews.push({ matterId: "m-1", documentVersionId: "v-1", documentId: "d-1", documentName: "locked.pdf", reason: "pdf_password_required", status: "open", createdAt: "", resolvedAt: null });
    matterStore.setState((state) => ({ extraction: { ...state.extraction, "v-1": { stage: "needsReview" } } }));
    await within(queue).findByText("locked.pdf");
    expect(within(queue).getByText("1 open")).toBeTruthy();
    expect(loads()).toBe(before + 1);
  });

  it("leads to the other views and scrolls to its own cards", async () => {
    views.length = 0;
    imports = 0;
    await mountMatterPanel(<Dashboard />, (r) => r.records.deadlines.push({ id: "d", matterId: "m-1", label: "Hearing", date: "2099-01-01", type: "hearing", notified: false }));
    fireEvent.click(screen.getByTitle("Click to open Evidence Workspace"));
    fireEvent.click(screen.getByTitle("Click to open Legal Citations & Research"));
    fireEvent.click(within(card("Court Calendar & Deadlines")).getByRole("button", { name: "Calendar" }));
    fireEvent.click(screen.getByRole("button", { name: "Drafting Canvas" }));
    fireEvent.click(screen.getByRole("button", { name: "Import Documents" }));
    expect(views).toEqual(["evidence", "research", "calendar", "drafting"]);
    expect(imports).toBe(1);
    expect(within(card("Court Calendar & Deadlines")).getByText("1 scheduled")).toBeTruthy();
    expect(screen.getByText("Hearing Scheduled")).toBeTruthy();
    fireEvent.click(screen.getByTitle("Click to view hearing preparedness details"));
    expect(document.getElementById("case-workflow-checklist")!.classList.contains("ws-highlight-pulse")).toBe(true);
  });

  it("shows a loading state while the store loads the matter's lists", async () => {
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const gate = (call: { cmd: string; args: unknown }) =>
      call.cmd === "execute_repository_query" && (call.args as { envelope: { query: { type: string } } }).envelope.query.type === "taskList" ? held : undefined;
    await mountMatterPanel(<Dashboard />, () => {}, { gate, waitLoaded: false });
    expect((await screen.findByRole("status")).textContent).toContain("Loading the matter's records...");
    release();
    await waitFor(() => expect(screen.queryByText("Loading the matter's records...")).toBeNull());
  });

  it("renders stored texts as text", async () => {
    await mountMatterPanel(<Dashboard />, (r) =>
      r.records.chronology.push({ id: "e", matterId: "m-1", documentId: null, date: "2024-01-01", event: "<b onmouseover=x>bold</b>", sourceReference: "<i>s</i>", createdAt: "" }),
    );
    expect(screen.getByText("<b onmouseover=x>bold</b>")).toBeTruthy();
    expect(document.querySelector(".ov-page b")).toBeNull();
  });
});
