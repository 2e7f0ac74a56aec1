// The controlled drafting dialog over a fake projection: the modal's focus and inertness, the steps of every
// status, the runtime approvals, the proposal, the working-copy check before a redline, and the unavailable form.
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DocumentPolicyMissing } from "../../../lib/controlled-drafting/pipeline";
import { BASE_CONTENT_HASH, BASE_HTML, draftingKeys, draftingResult, draftingTask } from "../../../test-support/controlled-drafting";
import type { DraftVersion } from "../../../lib/matter";
import { ControlledDraftingPanel, stepStates } from "./ControlledDraftingPanel";
import { useControlledDrafting, WORKING_COPY_CHANGED, type DraftingProjection } from "./useControlledDrafting";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

const key = draftingKeys().runtime;
const task = draftingTask(key);
const result = draftingResult(task, key);
const base: DraftVersion = { id: "draft-1-v2", artefactId: "draft-1", title: "Claim", content: BASE_HTML, wordCount: 4, versionNumber: 2, savedAt: "", metadata: {}, contentHash: BASE_CONTENT_HASH } as DraftVersion;
const record = (state: string) => ({ desktopRequestId: "run-1", matterId: "matter:1", state, revision: 3, cloudRunId: "cloud-run-1" });

function projection(state: string | null, change: Partial<DraftingProjection> = {}): DraftingProjection & { decided: Json[] } {
  const decided: Json[] = [];
  return {
    decided,
    config: { providerClass: "first_party", orgPolicyDigest: "sha256:x" },
    prepare: vi.fn(),
    recover: async () => (state ? { record: record(state), task, context: {} } : null),
    resume: async (found: Json) => found.record,
    submit: vi.fn(),
    progress: vi.fn(),
    reconcile: vi.fn(),
    cancel: vi.fn(),
    download: async () => ({ record: record("downloaded"), result, capability: { record: record("downloaded") } }),
    accept: vi.fn(),
    acknowledge: vi.fn(),
    runtimeApprovals: {
      listApprovals: async () => [{ approvalId: "approval-1", stepId: "tool-call", runId: "cloud-run-1", runRevision: 7, actionDigest: "sha256:abc", expiresAt: "2099-01-01T00:00:00Z" }],
      decideApproval: async (id: string, body: Json) => void decided.push({ id, ...body }),
    },
    ...change,
  };
}

function Harness({ drafting, reason = null, versions = [base] }: { drafting: DraftingProjection | null; reason?: string | null; versions?: DraftVersion[] }) {
  const [html, setHtml] = useState(BASE_HTML);
  const [loaded, setLoaded] = useState<DraftVersion | null>(null);
  const [open, setOpen] = useState(true);
  const controller = useControlledDrafting(drafting, reason, {
    matter: { id: "matter:1", revision: 3, documentVersionIds: ["version-1", "version-2"], documentNames: { "version-1": "Lease.pdf", "version-2": "FIR copy.pdf" } },
    versions,
    loadedVersion: loaded,
    user: { id: "principal-1" },
    workingHtml: () => html,
    setWorkingHtml: setHtml,
    loadVersion: (v) => {
      setLoaded(v);
      setHtml(v.content);
    },
    clearLoadedVersion: () => setLoaded(null),
    refreshDrafts: async () => undefined,
    notify: () => {},
  });
  return (
    <>
      <div data-testid="editor">
        <button type="button">Editor button</button>
        <output data-testid="working">{html}</output>
        <button type="button" data-testid="type" onClick={() => setHtml(`${html}<p>typed</p>`)}>
          Type
        </button>
        <button type="button" onClick={() => setOpen(true)}>
          Open
        </button>
      </div>
      {open && <ControlledDraftingPanel controller={controller} onClose={() => setOpen(false)} />}
    </>
  );
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("controlled drafting steps", () => {
  it.each([
    ["authorizing", ["current", "pending", "pending", "pending"]],
    ["submitted", ["current", "pending", "pending", "pending"]],
    ["awaiting_approval", ["completed", "current", "pending", "pending"]],
    ["cloud_running", ["completed", "completed", "current", "pending"]],
    ["reconciliation_required", ["completed", "completed", "current", "pending"]],
    ["result_ready", ["completed", "completed", "completed", "completed"]],
    ["acknowledged", ["completed", "completed", "completed", "completed"]],
    ["verified", ["pending", "pending", "pending", "pending"]],
    ["failed", ["pending", "pending", "pending", "pending"]],
  ])("%s", (status, states) => {
    expect(stepStates(status)).toEqual(states);
  });
});

describe("controlled drafting dialog", () => {
  it("is modal: the editor inert, the close button focused, Tab kept inside, Escape closes and focus returns", async () => {
    render(<Harness drafting={projection(null)} />);
    const editor = screen.getByTestId("editor");
    expect(screen.getByRole("dialog", { name: "Controlled drafting" })).toBeTruthy();
    expect(screen.getByText("Proposal only. No automatic draft mutation.")).toBeTruthy();
    expect(editor.hasAttribute("inert")).toBe(true);
    expect(editor.getAttribute("aria-hidden")).toBe("true");
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Close controlled drafting" }));
    const submit = screen.getByRole("button", { name: "Authorize and submit" }) as HTMLButtonElement;
    expect(submit.disabled).toBe(true);
    fireEvent.keyDown(document.activeElement!, { key: "Tab", shiftKey: true });
    expect(screen.getByRole("dialog").contains(document.activeElement)).toBe(true);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(editor.hasAttribute("inert")).toBe(false);
  });

  it.each([
    ["no services", null, null, "Controlled drafting is unavailable. Controlled drafting runs in the Cloud Runtime, which this window cannot reach. Sign in from the profile menu, then try again."],
    ["no services and nobody signed in", null, "authenticated_credential_unavailable", "Controlled drafting is unavailable. Sign in to acquire a Runtime credential. Use Sign In in the profile menu; work offline stays local."],
    ["no drafting configuration", projection(null, { config: null }), null, "Controlled drafting is unavailable. No controlled-drafting policy is configured for this workstation. This build of the workstation was made without it; your local records and drafts work as before."],
  ])("says why it is unavailable with %s", (_name, drafting, reason, text) => {
    render(<Harness drafting={drafting} reason={reason} />);
    expect(screen.getByRole("alert").textContent).toBe(text);
  });

  it("says a refused request in words", async () => {
    const drafting = projection(null, { prepare: vi.fn(async () => Promise.reject(new Error("controlled_drafting_matter_not_authorized"))) });
    render(<Harness drafting={drafting} />);
    fireEvent.change(screen.getByRole("textbox", { name: "Drafting instructions" }), { target: { value: "Tighten the prayer" } });
    // The button waits for the look for an interrupted run that opening the dialog starts.
    await waitFor(() => expect((screen.getByRole("button", { name: "Authorize and submit" }) as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(screen.getByRole("button", { name: "Authorize and submit" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("The Runtime is not authorised for this matter. Open the matter again from the explorer, then try again."));
  });

  // Newest first, as the drafting view lists them: a candidate pending review is newer than the current version.
  const candidate = { ...base, id: "draft-1-v3", versionNumber: 3, current: false } as DraftVersion;
  const current = { ...base, current: true } as DraftVersion;
  it.each([
    ["the draft's current version, not a newer candidate pending review", [candidate, current], "draft-1-v2"],
    ["the newest version when none is marked current", [candidate, base], "draft-1-v3"],
  ])("bases a request with no version loaded on %s", async (_name, versions, expected) => {
    const drafting = projection(null, { prepare: vi.fn(async () => Promise.reject(new Error("controlled_drafting_matter_not_authorized"))) });
    render(<Harness drafting={drafting} versions={versions} />);
    fireEvent.change(screen.getByRole("textbox", { name: "Drafting instructions" }), { target: { value: "Tighten the prayer" } });
    await waitFor(() => expect((screen.getByRole("button", { name: "Authorize and submit" }) as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(screen.getByRole("button", { name: "Authorize and submit" }));
    await waitFor(() => expect(drafting.prepare).toHaveBeenCalledTimes(1));
    expect((drafting.prepare as ReturnType<typeof vi.fn>).mock.calls[0][0].baseVersion.id).toBe(expected);
  });

  it("names the documents that need a signed egress policy, and submits nothing", async () => {
    const refusal = new DocumentPolicyMissing(["version-2"]);
    const drafting = projection(null, { prepare: vi.fn(async () => Promise.reject(refusal)) });
    render(<Harness drafting={drafting} />);
    fireEvent.change(screen.getByRole("textbox", { name: "Drafting instructions" }), { target: { value: "Tighten the prayer" } });
    await waitFor(() => expect((screen.getByRole("button", { name: "Authorize and submit" }) as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(screen.getByRole("button", { name: "Authorize and submit" }));
    await waitFor(() =>
      expect(screen.getByRole("alert").textContent).toBe(
        "A selected document has no signed egress policy, so nothing of the request was sent. Import a signed document egress policy that covers it, then try again. Needs a signed egress policy: FIR copy.pdf.",
      ),
    );
    expect(drafting.submit).not.toHaveBeenCalled();
  });

  it("runs one step of the run at a time: a press while a poll answers does nothing, the next starts from its answer", async () => {
    let answer: (next: Json) => void = () => {};
    const progress = vi.fn((shown: Json) =>
      progress.mock.calls.length === 1 ? new Promise<Json>((resolve) => (answer = resolve)) : Promise.resolve({ ...shown, revision: shown.revision + 1 }),
    );
    render(<Harness drafting={projection("cloud_running", { progress })} />);
    const poll = (await screen.findByRole("button", { name: "Poll / reconcile" })) as HTMLButtonElement;
    await waitFor(() => expect(poll.disabled).toBe(false));
    fireEvent.click(poll);
    fireEvent.click(poll);
    await waitFor(() => expect(poll.disabled).toBe(true));
    fireEvent.click(poll);
    expect(progress).toHaveBeenCalledTimes(1);
    await act(async () => answer({ ...record("cloud_running"), revision: 4 }));
    await waitFor(() => expect(poll.disabled).toBe(false));
    fireEvent.click(poll);
    await waitFor(() => expect(progress).toHaveBeenCalledTimes(2));
    expect(progress.mock.calls[1][0].revision).toBe(4);
  });

  it("says a write the host refused in words, never its code", async () => {
    const refused = Object.assign(new Error("REVISION_CONFLICT"), { failure: { version: 1, code: "REVISION_CONFLICT", details: { current_revision: 5 } } });
    render(<Harness drafting={projection("cloud_running", { progress: vi.fn(async () => Promise.reject(refused)) })} />);
    const poll = (await screen.findByRole("button", { name: "Poll / reconcile" })) as HTMLButtonElement;
    await waitFor(() => expect(poll.disabled).toBe(false));
    fireEvent.click(poll);
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("The run was changed by another step meanwhile. Refresh it, then try again."));
  });

  it("resumes a run awaiting approval at step 2 and decides a runtime approval bound to its digest and revision", async () => {
    const drafting = projection("awaiting_approval");
    render(<Harness drafting={drafting} />);
    await screen.findByText("1 Runtime approval request available");
    expect(screen.getByText("2. Governance").closest("li")!.getAttribute("aria-current")).toBe("step");
    expect(screen.getByText("Status: Awaiting approval")).toBeTruthy();
    expect(screen.getByText("Tool call · run revision 7")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Approve exact action" }));
    await waitFor(() => expect(drafting.decided).toHaveLength(1));
    expect(drafting.decided[0]).toMatchObject({ id: "approval-1", decision: "approve", expectedRunRevision: 7, actionDigest: "sha256:abc" });
    expect(drafting.decided[0].decisionRequestId).toMatch(/^[0-9a-f-]{36}$/);
  });

  it("shows the verified proposal, and accepts a redline only on the exact base version", async () => {
    vi.spyOn(window, "confirm").mockReturnValue(true);
    render(<Harness drafting={projection("result_ready")} />);
    fireEvent.click(await screen.findByRole("button", { name: "Download and verify" }));
    await screen.findByRole("region", { name: "Proposal" });
    expect(screen.getByText("Confidence: high (82%) · Drawn from the record.")).toBeTruthy();
    expect(screen.getByText('Replace characters 1-5 with "Claims": Plural.')).toBeTruthy();
    expect(screen.getByText("Limitation Act s 5 · verified · Six years.")).toBeTruthy();
    expect(screen.getAllByText(/confidence · sources Lease\.pdf, page 1$/)).toHaveLength(2);

    // Typing in the editor changes the working copy.
    act(() => {
      (screen.getByTestId("type") as HTMLButtonElement).click();
    });
    fireEvent.click(screen.getByRole("button", { name: "Accept into working copy" }));
    expect(await screen.findByText(WORKING_COPY_CHANGED)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Load proposal base version" }));
    expect(screen.getByTestId("working").textContent).toBe(BASE_HTML);
    fireEvent.click(screen.getByRole("button", { name: "Accept into working copy" }));
    await waitFor(() => expect(screen.getByTestId("working").textContent).toBe("<p>ClaimsSmith &amp; Jones's claim</p>"));
    expect(screen.queryByText(WORKING_COPY_CHANGED)).toBeNull();
  });

  it("counts a loaded host-rendered version with an apostrophe, a quote and a non-breaking space as unmodified", async () => {
    const { workingCopyUnmodified } = await import("../../../lib/controlled-drafting/edits");
    const { bytesDigest } = await import("../../../lib/runtime/canonical");
    const { editableTextDigest } = await import("../../../lib/controlled-drafting/editable-text");
    const stored = `<section data-clause-id="c1"><p>Jones&#39;s &quot;claim&quot;&nbsp;now</p></section>`;
    const hash = bytesDigest(new TextEncoder().encode(stored)).slice(7);
    expect(workingCopyUnmodified(`<p>Jones's "claim"\u00a0now</p>`, stored, hash, editableTextDigest(stored))).toBe(true);
    expect(workingCopyUnmodified(`<p>Jones's "claim" now</p>`, stored, hash, editableTextDigest(stored))).toBe(false);
  });

  // What the dialog shows never holds a reason code, a state's stored name, an internal id or JSON.
  const UNREADABLE = [/\b[a-z]+(?:_[a-z]+)+\b/, /document-version:/, /anchor-\d/, /\{"/];
  const unreadable = (text: string) => UNREADABLE.map((pattern) => pattern.exec(text)?.[0]).filter(Boolean);

  it.each([
    ["cloud_running", "Status: Running in the Cloud Runtime"],
    ["reconciliation_required", "Status: To be checked with the Runtime"],
    ["result_ready", "Status: Result ready"],
    ["awaiting_approval", "Status: Awaiting approval"],
  ])("shows a run resumed in %s in words", async (state, said) => {
    render(<Harness drafting={projection(state)} />);
    await screen.findByText(said);
    expect(unreadable(screen.getByRole("dialog").textContent ?? "")).toEqual([]);
  });

  it("shows a failed request's state in words", async () => {
    const drafting = projection(null, { prepare: vi.fn(async () => Promise.reject(new Error("controlled_drafting_matter_not_authorized"))) });
    render(<Harness drafting={drafting} />);
    fireEvent.change(screen.getByRole("textbox", { name: "Drafting instructions" }), { target: { value: "Tighten the prayer" } });
    await waitFor(() => expect((screen.getByRole("button", { name: "Authorize and submit" }) as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(screen.getByRole("button", { name: "Authorize and submit" }));
    await screen.findByText("Status: Stopped; the message below says why");
    expect(unreadable(screen.getByRole("dialog").textContent ?? "")).toEqual([]);
  });

  it("shows the proposal's issues, sources and provenance in words", async () => {
    render(<Harness drafting={projection("result_ready")} />);
    fireEvent.click(await screen.findByRole("button", { name: "Download and verify" }));
    const proposal = await screen.findByRole("region", { name: "Proposal" });
    const text = proposal.textContent ?? "";
    expect(text).toContain('Clause 2 of "Claim" is not supported by the record yet');
    expect(text).toContain("SourcesLease.pdf, page 1");
    expect(text).toContain('Evidence"Smith" (Lease.pdf, page 1, characters 1-5)');
    expect(unreadable(screen.getByRole("dialog").textContent ?? "")).toEqual([]);
  });

  it.each([
    ["listing", { listApprovals: async () => Promise.reject(new Error("forbidden")), decideApproval: async () => undefined }, "The Runtime refused this request for the signed-in user. Sign in as a user allowed to use it."],
    ["deciding", { listApprovals: async () => [{ approvalId: "a-1", stepId: "tool_call", runRevision: 2, actionDigest: "sha256:abc", expiresAt: "2099-01-01T00:00:00Z" }], decideApproval: async () => Promise.reject(new Error("run_retry_not_permitted")) }, "The run cannot be retried. Start it again with a new authorisation."],
  ])("says a failed approval %s in words", async (_step, runtimeApprovals, said) => {
    render(<Harness drafting={projection("awaiting_approval", { runtimeApprovals })} />);
    const approve = await screen.findByRole("button", { name: "Approve exact action" }).catch(() => null);
    if (approve) fireEvent.click(approve);
    await waitFor(() => expect(screen.getByRole("dialog").textContent).toContain(`Approval queue unavailable: ${said}`), { timeout: 3000 });
    expect(unreadable(screen.getByRole("dialog").textContent ?? "")).toEqual([]);
  });
});
