// @vitest-environment node
import { describe, expect, it } from "vitest";
import { digestWithout } from "../runtime/canonical";
import {
  approvalReceipt,
  approvalRequest,
  CHECK_TIME,
  draftingKeys,
  draftingResult,
  draftingTask,
  priorBinding,
  priorReview,
  sealPrior,
  sealReceipts,
  sealSigned,
  sealTask,
} from "../../test-support/controlled-drafting";
import { checkApprovalReceipt, checkApprovalRequest, checkPatternSafety, checkResult, checkTask, resultIssues } from "./checks";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

const keys = draftingKeys();
const key = keys.runtime;
const codeOf = (run: () => void): string | undefined => {
  try {
    run();
    return undefined;
  } catch (error) {
    return (error as Error).message;
  }
};
const task = (change?: (t: Json) => void) => draftingTask(key, change);
/** A sealed task changed afterwards, so that the digests no longer hold. */
const afterSeal = (change: (t: Json) => void) => {
  const t = task();
  change(t);
  return t;
};
const at = (text: string) => Date.parse(text);

describe("task check", () => {
  const cases: [string, Json, string | undefined, number?][] = [
    ["a bound task", task(), undefined],
    ["a task that may mutate the draft", task((t) => (t.noCanonicalMutation = false)), "drafting_mutation_or_input_invalid"],
    ["blank instructions", task((t) => (t.draftingInstructions = "  \n ")), "drafting_mutation_or_input_invalid"],
    ["a superseded base", task((t) => (t.baseVersion.lifecycle = "superseded")), "drafting_mutation_or_input_invalid"],
    [
      "input references listing the spans in another order",
      sealTask(afterSeal((t) => ([t.inputReferences[1], t.inputReferences[2]] = [t.inputReferences[2], t.inputReferences[1]])), key, false),
      "drafting_exact_input_binding_invalid",
    ],
    ["a span changed after the references were made", sealTask(afterSeal((t) => (t.sourceSpans[0].endOffset = 11)), key, false), "drafting_exact_input_binding_invalid"],
    ["no revision of the base version", task((t) => (t.inputRevisions[1].revision = 1)), "drafting_revision_binding_invalid"],
    ["a span of another matter", task((t) => (t.sourceSpans[1].matterReference = "matter:2")), "drafting_revision_binding_invalid"],
    ["one anchor twice", task((t) => (t.sourceSpans[1].anchorId = "anchor-0")), "drafting_duplicate_or_unacknowledged_input"],
    ["an unacknowledged prior result", task((t) => (t.priorResults[0].acknowledgement.acknowledged = false)), "drafting_duplicate_or_unacknowledged_input"],
    ["a template not active", task((t) => (t.template.lifecycle = "retired")), "drafting_template_binding_invalid"],
    ["no revision of the template", task((t) => t.inputRevisions.pop()), "drafting_template_binding_invalid"],
    ["a nested quantifier in a policy pattern", task((t) => t.policy.forbiddenPlaceholderPatterns.push("(a+)+")), "drafting_regex_unsafe"],
    ["a prior result of another tenant", task((t) => (t.priorResults[0].tenantId = "tenant-2")), "drafting_prior_binding_invalid"],
    ["a bundle without its review", task((t) => (t.priorResults[0] = priorBinding("prior-bundle", "matter_intelligence_bundle", "matter.intelligence.analyze"))), "drafting_prior_binding_invalid"],
    [
      "a bundle with its review",
      task((t) => {
        const prior = priorBinding("prior-bundle", "matter_intelligence_bundle", "matter.intelligence.analyze");
        prior.review = priorReview(prior);
        t.priorResults[0] = sealPrior(prior);
      }),
      undefined,
    ],
    ["a prior terminal receipt not yet issued", task(), "drafting_prior_binding_invalid", at("2025-12-31T23:59:59Z")],
    ["two priors of one terminal receipt", task((t) => (t.priorResults[1].terminalReceiptId = t.priorResults[0].terminalReceiptId)), "drafting_prior_binding_invalid"],
    ["a research prior with a version suffix", task((t) => (t.priorResults[0].sourceTaskType = "legal.research.v2")), undefined],
    ["a research prior of another task type", task((t) => (t.priorResults[0].sourceTaskType = "copilot.legal.research")), "drafting_prior_binding_invalid"],
    ["an acknowledgement of another result", task((t) => sealPrior(Object.assign(t.priorResults[0], { digest: t.priorResults[1].digest }))), "drafting_prior_binding_invalid"],
    ["an acknowledgement changed under its digest", task((t) => (t.priorResults[0].acknowledgement.expiresAt = "2098-01-01T00:00:00Z")), "drafting_prior_binding_invalid"],
    ["a policy digest that does not close", afterSeal((t) => (t.policy.maximumSections = 11)), "drafting_authorization_binding_invalid"],
    ["instructions changed after the authorization", afterSeal((t) => (t.draftingInstructions = "Draft the defence.")), "drafting_authorization_binding_invalid"],
    ["a receipt for another revision", task((t) => (t.authorizationReceipt.matterRevision = 4)), "drafting_authorization_binding_invalid"],
    ["a receipt digest not made again after signing", (() => { const t = task(); sealSigned(t.authorizationReceipt, keys.runtimeP256); t.authorizationReceipt.receiptDigest = task().authorizationReceipt.receiptDigest; return t; })(), "drafting_authorization_binding_invalid"],
    ["a receipt expiring exactly now", task((t) => (t.authorizationReceipt.expiresAt = "2027-01-01T05:30:00+05:30")), "drafting_authorization_binding_invalid", at("2027-01-01T00:00:00Z")],
    ["a receipt expiring a nanosecond later", task((t) => (t.authorizationReceipt.expiresAt = "2027-01-01T00:00:00.000001Z")), undefined, at("2027-01-01T00:00:00Z")],
    ["a receipt issued exactly now", task(), undefined, at("2026-01-01T00:00:00Z")],
    ["an expiry that is no RFC 3339 time", task((t) => (t.authorizationReceipt.expiresAt = "Jan 1 2099")), "drafting_authorization_binding_invalid"],
    ["two faults give the earlier", task((t) => { t.noCanonicalMutation = false; t.template.lifecycle = "retired"; }), "drafting_mutation_or_input_invalid"],
    ["a task that is no object of the contract", { proposalOnly: true } as Json, "drafting_mutation_or_input_invalid"],
  ];
  it.each(cases)("%s", (_name, t, code, now = CHECK_TIME) => {
    expect(codeOf(() => checkTask(t, now))).toBe(code);
  });
});

describe("pattern safety", () => {
  it.each([
    ["\\bXX+\\b", undefined],
    ["", "drafting_regex_unsafe"],
    ["a".repeat(257), "drafting_regex_unsafe"],
    ["(a)\\1", "drafting_regex_unsafe"],
    ["(?<=a)b", "drafting_regex_unsafe"],
    ["(?<name>a)", "drafting_regex_unsafe"],
    ["(a+)+", "drafting_regex_unsafe"],
    ["(ab*)*", "drafting_regex_unsafe"],
    ["(a*){2}", "drafting_regex_unsafe"],
    ["(a+)b", undefined],
    ["[", "drafting_regex_invalid"],
  ])("%j", (pattern, code) => {
    expect(codeOf(() => checkPatternSafety(pattern))).toBe(code);
  });
});

describe("result check", () => {
  const t = task();
  const result = (change?: (r: Json) => void) => draftingResult(t, key, change);
  /** Changed after sealing the result digest, with only the receipts made again. */
  const unsealed = (change: (r: Json) => void) => {
    const r = result();
    change(r);
    return sealReceipts(t, r, key);
  };
  const first = (r: Json) => codeOf(() => checkResult(t, r));
  const cases: [string, Json, string | undefined][] = [
    ["a bound result", result(), undefined],
    ["a result signed with a P-256 key", draftingResult(t, keys.runtimeP256), undefined],
    ["a result of another task", draftingResult(task((x) => (x.draftingInstructions = "Other.")), key), "controlled_drafting_binding:result"],
    ["another template", result((r) => (r.template.revision = 2)), "controlled_drafting_binding:result"],
    ["a result digest that does not close", unsealed((r) => (r.confidence.score = 0.5)), "controlled_drafting_binding:result"],
    [
      "usage changed after the model call",
      (() => { const r = result(); r.modelOperation.inputTokens = 1; r.modelOperation.operationDigest = digestWithout(r.modelOperation, ["operationDigest"]); return resealed(r); })(),
      "controlled_drafting_binding:modelOperation",
    ],
    ["provenance spans in another order", result((r) => r.provenance.sourceSpanIds.reverse()), "controlled_drafting_binding:provenance"],
    ["more sections than the policy allows", result((r) => { for (let i = 2; i <= 11; i++) r.sections.push({ ...structuredClone(r.sections[0]), sectionId: `section-${i}`, clauses: [] }); }), "controlled_drafting_bounds:sections"],
    ["clause texts longer than the policy allows", (() => { const x = task((y) => (y.policy.maximumCharacters = 50)); return [x, draftingResult(x, key)]; })() as unknown as Json, "controlled_drafting_bounds:sections"],
    ["a clause id used as an edit id", result((r) => (r.redlineProposals[0].editId = "clause-1")), "controlled_drafting_binding:duplicateIds"],
    ["a source assertion without spans", result((r) => (r.assertions[0].sourceSpanIds = [])), "controlled_drafting_unsupported_assertion:assertions[0]"],
    ["an assertion naming a span outside the task", result((r) => r.assertions[0].sourceSpanIds.push("anchor-9")), "controlled_drafting_unsupported_assertion:assertions[0]"],
    ["an assertion whose provenance has no evidence", result((r) => (r.assertions[1].provenance = { ...r.provenance, evidenceSlices: [] })), "controlled_drafting_unsupported_assertion:assertions[1]"],
    ["a prior evidence path of the root", result((r) => (r.assertions[1].provenance = { ...r.provenance, priorEvidencePaths: [{ referenceId: "prior-research", jsonPointer: "/", valueDigest: r.provenance.priorEvidencePaths[0].valueDigest }] })), "controlled_drafting_unsupported_assertion:assertions[1]"],
    [
      "a supported clause joining its statements with a space",
      result((r) => { r.sections[0].clauses[0].assertionIds = ["assertion-1", "assertion-2"]; r.sections[0].clauses[0].text = `${r.assertions[0].statement} ${r.assertions[1].statement}`; }),
      "controlled_drafting_unsupported_assertion:clauses[0]",
    ],
    [
      "a supported clause joining its statements with a line break",
      result((r) => { r.sections[0].clauses[0].assertionIds = ["assertion-2", "assertion-1"]; r.sections[0].clauses[0].text = `${r.assertions[0].statement}\n${r.assertions[1].statement}`; }),
      undefined,
    ],
    ["an unresolved clause missing from the outstanding issues", result((r) => (r.outstandingIssues = [])), "controlled_drafting_unsupported_assertion:clauses[1]"],
    ["a clause without support status", result((r) => delete r.sections[0].clauses[1].supportStatus), "controlled_drafting_unsupported_assertion:clauses[1]"],
    ["a verified authority without a report", result((r) => delete r.authorities[0].verificationReportId), "controlled_drafting_citation:authorities[0]"],
    ["an unverified authority the policy refuses", result((r) => { r.authorities[0].verificationStatus = "unverified"; r.verificationStatus = "requires_verification"; }), "controlled_drafting_citation:authorities[0]"],
    ["a verification status that does not follow the authorities", result((r) => (r.verificationStatus = "not_applicable")), "controlled_drafting_citation:verificationStatus"],
    ["the bracketed text TBD among the outstanding issues", result((r) => r.outstandingIssues.push("Confirm the date [TBD].")), "controlled_drafting_placeholder:result"],
    ["a policy pattern found in a redline", result((r) => (r.redlineProposals[0].proposedText = "Claims XXX")), "controlled_drafting_placeholder:result"],
    ["a privacy term in another case", result((r) => (r.sections[0].heading = "Claim of SECRET CLIENT")), "controlled_drafting_privacy:result"],
    ["a redline of another base", result((r) => (r.redlineProposals[0].baseDocumentVersionId = "draft-1-v1")), "controlled_drafting_binding:redlineProposals"],
    ["a redline starting after its end", result((r) => (r.redlineProposals[0].startOffset = 6)), "controlled_drafting_binding:redlineProposals"],
    ["a component receipt missing", (() => { const r = result(); r.componentReceipts = []; return r; })(), "controlled_drafting_receipt:componentReceipts"],
    ["a component receipt of another run", (() => { const r = result(); sealSigned(Object.assign(r.componentReceipts[0], { runId: "cloud-run-2" }), key); return r; })(), "controlled_drafting_receipt:terminalReceipt"],
    ["a terminal receipt that is not terminal", (() => { const r = result(); sealSigned(Object.assign(r.terminalReceipt, { terminal: false }), key); return r; })(), "controlled_drafting_receipt:terminalReceipt"],
    ["a receipt issued after the result completed", (() => { const r = result(); sealSigned(Object.assign(r.terminalReceipt, { issuedAt: "2026-01-01T00:31:00Z" }), key); return r; })(), "controlled_drafting_receipt:terminalReceipt"],
    ["a subject receipt from another key", (() => { const r = result(); sealSigned(r.subjectReceipt, keys.runtimeP256); sealSigned(Object.assign(r.terminalReceipt, { parentReceiptDigests: [r.subjectReceipt.receiptDigest] }), key); return r; })(), "controlled_drafting_receipt:receiptRelationships"],
    ["a subject receipt issued after the terminal one", (() => { const r = result(); r.terminalReceipt.issuedAt = "2026-01-01T00:09:00Z"; sealSigned(r.terminalReceipt, key); return r; })(), "controlled_drafting_receipt:receiptRelationships"],
    ["two faults give the earlier", result((r) => { r.outstandingIssues.push("[insert date]"); r.redlineProposals[0].startOffset = 9; }), "controlled_drafting_placeholder:result"],
  ];
  /** The result digest and the receipts made again over a change, the model operation's digests left as they are. */
  function resealed(r: Json): Json {
    r.resultDigest = digestWithout(r, ["resultDigest", "componentReceipts", "subjectReceipt", "terminalReceipt"]);
    return sealReceipts(t, r, key);
  }
  it.each(cases)("%s", (_name, r, code) => {
    if (Array.isArray(r)) expect(codeOf(() => checkResult(r[0], r[1]))).toBe(code);
    else expect(first(r)).toBe(code);
  });

  it("lists every issue in the order of the rules", () => {
    const r = result((x) => { x.outstandingIssues.push("{{court}}"); x.sections[0].heading = "secret client"; x.redlineProposals[0].offsetUnit = "utf16"; });
    expect(resultIssues(t, r)).toEqual([
      { code: "placeholder", path: "result" },
      { code: "privacy", path: "result" },
      { code: "binding", path: "redlineProposals" },
    ]);
  });
});

describe("approval receipt and request checks", () => {
  const receipt = (change?: (r: Json) => void) => approvalReceipt(keys.approval, change);
  it.each([
    ["a signed decision", receipt(), undefined, CHECK_TIME],
    ["another entitlement", receipt((r) => (r.entitlement = "drafting.approve")), "controlled_draft_approval_invalid", CHECK_TIME],
    ["an unknown decision", receipt((r) => (r.decision = "deferred")), "controlled_draft_approval_invalid", CHECK_TIME],
    ["an empty role", receipt((r) => (r.role = "")), "controlled_draft_approval_invalid", CHECK_TIME],
    ["a decision changed under its digests", (() => { const r = receipt(); r.decision = "rejected"; return r; })(), "controlled_draft_approval_invalid", CHECK_TIME],
    ["an issue time that is no RFC 3339 time", receipt((r) => (r.issuedAt = "2026-02-30T00:00:00Z")), "controlled_draft_approval_invalid", CHECK_TIME],
    ["a receipt expiring exactly now", receipt(), "controlled_draft_approval_invalid", Date.parse("2099-01-01T00:00:00Z")],
    ["a receipt not yet issued", receipt(), "controlled_draft_approval_invalid", Date.parse("2025-12-31T23:59:59Z")],
  ])("%s", (_name, r, code, now) => {
    expect(codeOf(() => checkApprovalReceipt(r, now))).toBe(code);
  });

  it.each([
    ["a request", approvalRequest(), undefined],
    ["another request version", approvalRequest((r) => (r.requestVersion = 2)), "controlled_draft_approval_request_invalid"],
    ["no review", approvalRequest((r) => (r.reviewId = "")), "controlled_draft_approval_request_invalid"],
    ["a bare hexadecimal content hash", approvalRequest((r) => (r.candidateContentHash = r.candidateContentHash.slice(7))), "controlled_draft_approval_request_invalid"],
    ["an upper-case policy digest", approvalRequest((r) => (r.separationPolicy.policyDigest = r.separationPolicy.policyDigest.toUpperCase())), "controlled_draft_approval_request_invalid"],
    ["an expired request", approvalRequest((r) => (r.expiresAt = "2026-06-01T00:00:00Z")), "controlled_draft_approval_request_invalid"],
    ["an expiry of exactly now in its offset", approvalRequest((r) => (r.expiresAt = "2026-06-01T05:30:00+05:30")), "controlled_draft_approval_request_invalid"],
    ["an expiry a millisecond later in its offset", approvalRequest((r) => (r.expiresAt = "2026-06-01T05:30:00.001+05:30")), undefined],
    ["an expiry Date.parse reads but RFC 3339 does not", approvalRequest((r) => (r.expiresAt = "2099-01-01")), "controlled_draft_approval_request_invalid"],
  ])("%s", (_name, r, code) => {
    expect(codeOf(() => checkApprovalRequest(r, CHECK_TIME))).toBe(code);
  });
});
