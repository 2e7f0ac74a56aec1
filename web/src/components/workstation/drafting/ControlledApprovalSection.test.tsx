import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { digestOf } from "../../../test-support/runtime-protocol";
import type { DraftVersion } from "../../../lib/matter";
import { ControlledApprovalSection, type ControlledApprovalSectionProps } from "./ControlledApprovalSection";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

const policy = { policyDigest: digestOf(72), reviewerRole: "", selfApprovalAllowed: false, entitlements: ["controlled_drafting.approve"] };
const candidate = {
  id: "draft-1-v3", artefactId: "draft-1", title: "Claim", content: "<p>x</p>", versionNumber: 3, savedAt: "", wordCount: 1, contentHash: "ab".repeat(32),
  metadata: {
    controlled: true, candidate: true, baseVersion: { documentId: "draft-1", documentVersionId: "draft-1-v2", contentHash: digestOf(73) }, tenantId: "tenant-1",
    organizationId: "organization-1", resultId: "result-1", resultDigest: digestOf(71), runId: "cloud-run-1", draftAuthorPrincipalId: "principal-1",
    verificationStatus: "verified", outstandingIssues: ["unresolved:clause-2"],
  },
} as unknown as DraftVersion;

function renderSection(change: Partial<ControlledApprovalSectionProps> = {}) {
  const sent: Json[] = [];
  const notify = vi.fn();
  const approvals = {
    requestAndApply: async (_c: Json, request: Json) => (sent.push(request), { receipt: { decision: request.decision, principalId: "partner-1", role: "partner", expiresAt: request.expiresAt } }),
    importAndApply: vi.fn(),
  };
  const base = { ...candidate, id: "draft-1-v2", versionNumber: 2, title: "Claim", metadata: {} } as DraftVersion;
  render(<ControlledApprovalSection matterId="matter:1" version={candidate} versions={[candidate, base]} reviewId="review-1" approvals={approvals} policy={policy} profile={{ role: "partner" }} onApplied={() => {}} notify={notify} {...change} />);
  return { sent, notify, approvals };
}

afterEach(cleanup);

describe("controlled candidate approval", () => {
  it("shows the bindings and requests a signed approval under the candidate's digest-text hash", async () => {
    const { sent, notify } = renderSection();
    expect(screen.getByText("Candidate").nextSibling!.textContent).toBe("Version 3 · Claim");
    expect(screen.getByText("Base version").nextSibling!.textContent).toBe("Version 2 · Claim");
    expect(screen.getByText("A clause of the proposal is not supported by the record yet.")).toBeTruthy();
    expect(document.body.textContent).not.toMatch(/draft-1-v|cloud-run-1|unresolved:/);
    expect(screen.getByText("Verification").nextSibling!.textContent).toBe("verified (0 unresolved authorities)");
    expect(screen.getByText("Provenance").nextSibling!.textContent).toBe("Unavailable");
    fireEvent.click(screen.getByRole("button", { name: "Request signed approval" }));
    await waitFor(() => expect(notify).toHaveBeenCalledWith("Signed promotion applied", "success"));
    expect(sent[0]).toMatchObject({ candidateContentHash: `sha256:${"ab".repeat(32)}`, requiredReviewerRole: "partner", decision: "approved", reviewId: "review-1" });
    expect(screen.getByText("Reviewer identity").nextSibling!.textContent).toBe("partner-1");
  });

  it.each([
    ["verified", 0, "verified (0 unresolved authorities)"],
    ["not_applicable", 1, "not applicable (1 unresolved authority)"],
    ["partially_verified", 2, "partially verified (2 unresolved authorities)"],
  ])("says the verification %s with %i unresolved in words", (verificationStatus, unresolvedAuthorityCount, text) => {
    renderSection({ version: { ...candidate, metadata: { ...candidate.metadata, verificationStatus, unresolvedAuthorityCount } } as DraftVersion });
    expect(screen.getByText("Verification").nextSibling!.textContent).toBe(text);
  });

  it("disables both decisions for a user without the approval entitlement", () => {
    renderSection({ policy: { ...policy, entitlements: [] } });
    expect((screen.getByRole("button", { name: "Request signed approval" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Decline candidate" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("An authenticated reviewer with the controlled drafting approval entitlement and role is required.")).toBeTruthy();
  });

  it("refuses an imported file that is not JSON and sends nothing", async () => {
    const { notify, approvals } = renderSection({ reviewId: null });
    expect(screen.getByText("This candidate has no pending signed decision request.")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Import signed approval receipt"), { target: { files: [new File(["not json"], "r.json")] } });
    await waitFor(() => expect(notify).toHaveBeenCalledWith("Controlled approval failed: The approval could not be verified. Refresh the approvals, then decide again.", "error"));
    expect(approvals.importAndApply).not.toHaveBeenCalled();
  });
});
