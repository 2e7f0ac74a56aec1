// The workstation's own checks of a controlled drafting run, independent of the host's: before a task is sent,
// that it binds exactly the inputs it names under a current authorization; after a result is downloaded, that
// it is bound to the task and consistent in itself; before a signed decision is applied, that the request and
// the receipt are well formed and current. Pure functions of the parsed documents and the time; signatures are
// the receipt verifier's business. A failure throws its fixed code text.
import { canonicalDigest, digestWithout } from "../runtime/canonical";
import { ContractViolation, sameCanonical } from "../runtime/contracts/findings";
import { draftingDigest } from "../runtime/digest-forms";
import { instantOf, validAt } from "./time";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

export interface ResultIssue {
  code: "binding" | "bounds" | "unsupported_assertion" | "citation" | "placeholder" | "privacy" | "receipt";
  path: string;
}

export const APPROVAL_ENTITLEMENT = "controlled_drafting.approve";
const DECISIONS = ["approved", "rejected"];
const PARTIES = ["tenantId", "principalId", "organizationId", "matterReference"] as const;
const DIGEST_TEXT = /^sha256:[0-9a-f]{64}$/;

/** The prefix of `sourceTaskType` that each kind of prior result requires. */
export const PRIOR_TASK_PREFIX: Readonly<Record<string, string>> = {
  research_result: "legal.research",
  citation_verification_report: "citation.verify_research_result",
  matter_intelligence_bundle: "matter.intelligence.analyze",
  controlled_drafting_result: "controlled_drafting.",
};

/** The placeholders no result may hold, whatever its policy says. */
export const BUILT_IN_PLACEHOLDERS: readonly RegExp[] = [/\[(?:insert|todo|tbd|name|date|amount)[^\]]*\]/i, /\{\{[^}]*\}\}/, /<placeholder>/i];

const fail = (code: string): never => {
  throw new ContractViolation(code);
};
/** The rule holds; a document so malformed that the rule cannot be read does not hold it. */
const holds = (rule: () => boolean): boolean => {
  try {
    return rule() === true;
  } catch {
    return false;
  }
};
const step = (code: string, rule: () => boolean): void => {
  if (!holds(rule)) fail(code);
};
const list = (value: unknown): Json[] => (Array.isArray(value) ? value : []);
const distinct = (values: readonly unknown[]): boolean => new Set(values).size === values.length;
const nonEmpty = (value: unknown): boolean => typeof value === "string" && value !== "";
const sameParties = (a: Json, b: Json): boolean => PARTIES.every((name) => a[name] === b[name]);
const hasRevision = (task: Json, entityType: string, entityId: unknown, revision: unknown): boolean =>
  list(task.inputRevisions).some((r) => r?.entityType === entityType && r?.entityId === entityId && r?.revision === revision);

/** The input references a task must carry, in their order. */
export function expectedInputReferences(task: Json): Json[] {
  const base = task.baseVersion;
  return [
    { referenceId: base.documentVersionId, kind: "drafting_base_version", digest: base.contentHash },
    ...list(task.sourceSpans).map((span) => ({ referenceId: span.anchorId, kind: "matter_document_span", digest: canonicalDigest(span) })),
    ...list(task.priorResults),
    { referenceId: task.template.templateVersionId, kind: "drafting_template", digest: task.template.templateDigest },
  ];
}

/** A policy pattern that may run: bounded, without back-references, look-behinds, named or nested-quantified groups. */
export function checkPatternSafety(pattern: string): void {
  if (
    typeof pattern !== "string" ||
    pattern === "" ||
    pattern.length > 256 ||
    /\\[1-9]/.test(pattern) ||
    /\(\?<[=!A-Za-z]/.test(pattern) ||
    /\([^)]*[+*][^)]*\)[+*{]/.test(pattern)
  ) {
    fail("drafting_regex_unsafe");
  }
  try {
    new RegExp(pattern, "iu");
  } catch {
    fail("drafting_regex_invalid");
  }
}

function priorBound(task: Json, prior: Json, now: number): boolean {
  const ack = prior.acknowledgement;
  if (!prior.sourceTaskType.startsWith(PRIOR_TASK_PREFIX[prior.kind])) return false;
  if (ack.referenceId !== prior.referenceId || ack.resultDigest !== prior.digest || ack.receiptDigest !== prior.terminalReceiptDigest) return false;
  if (!sameParties(ack, task)) return false;
  if (ack.acknowledgementDigest !== digestWithout(ack, ["acknowledgementDigest"])) return false;
  if (ack.signedPayloadDigest !== digestWithout(ack, ["signature", "acknowledgementDigest", "signedPayloadDigest"])) return false;
  if (!validAt(undefined, ack.expiresAt, now)) return false;
  const review = prior.review;
  if (review === undefined) return true;
  return (
    review.signedPayloadDigest === draftingDigest(review, "reviewReceiptSignedPayload") &&
    review.reviewReceiptDigest === draftingDigest(review, "reviewReceipt") &&
    review.referenceId === prior.referenceId &&
    review.resultDigest === prior.digest &&
    review.terminalReceiptDigest === prior.terminalReceiptDigest &&
    validAt(review.reviewedAt, review.expiresAt, now)
  );
}

/** The task binds exactly its named inputs under a current authorization of its own selection. */
export function checkTask(task: Json, now: number = Date.now()): void {
  const base = () => task.baseVersion;
  const spans = () => list(task.sourceSpans);
  const priors = () => list(task.priorResults);
  step(
    "drafting_mutation_or_input_invalid",
    () => task.proposalOnly === true && task.noCanonicalMutation === true && task.draftingInstructions.trim() !== "" && base().lifecycle === "active",
  );
  step("drafting_exact_input_binding_invalid", () => canonicalDigest(task.inputReferences) === canonicalDigest(expectedInputReferences(task)));
  step(
    "drafting_revision_binding_invalid",
    () =>
      hasRevision(task, "matter", task.matterReference, task.matterRevision) &&
      hasRevision(task, "document_version", base().documentVersionId, base().revision) &&
      spans().every((span) => span.matterReference === task.matterReference),
  );
  step(
    "drafting_duplicate_or_unacknowledged_input",
    () =>
      distinct(spans().map((s) => s.anchorId)) &&
      distinct(priors().map((p) => p.referenceId)) &&
      priors().every((p) => p.acknowledgement.acknowledged === true),
  );
  step(
    "drafting_template_binding_invalid",
    () => task.template.lifecycle === "active" && hasRevision(task, "template_version", task.template.templateVersionId, task.template.revision),
  );
  for (const pattern of list(task.policy?.forbiddenPlaceholderPatterns)) checkPatternSafety(pattern as unknown as string);
  step("drafting_prior_binding_invalid", () =>
    priors().every(
      (p) =>
        sameParties(p, task) &&
        p.terminal === true &&
        validAt(p.terminalReceiptIssuedAt, p.terminalReceiptExpiresAt, now) &&
        (!["matter_intelligence_bundle", "controlled_drafting_result"].includes(p.kind) || (typeof p.review === "object" && p.review !== null)),
    ),
  );
  step("drafting_prior_binding_invalid", () => distinct(priors().map((p) => p.terminalReceiptId)) && priors().every((p) => priorBound(task, p, now)));
  step("drafting_authorization_binding_invalid", () => {
    const policy = task.policy;
    const r = task.authorizationReceipt;
    return (
      policy.policyDigest === draftingDigest(policy, "policy") &&
      r.selectionDigest === draftingDigest(task, "taskSelection") &&
      r.policyDigest === policy.policyDigest &&
      r.receiptDigest === draftingDigest(r, "runtimeReceipt") &&
      r.signedPayloadDigest === draftingDigest(r, "runtimeReceiptSignedPayload") &&
      ["taskType", "taskVersion", "tenantId", "principalId", "organizationId", "matterReference", "matterRevision"].every((name) => r[name] === task[name]) &&
      validAt(r.issuedAt, r.expiresAt, now)
    );
  });
}

/** A provenance names the task's base, template and revision, and only evidence of its own inputs. */
function provenanceValid(task: Json, p: Json): boolean {
  return holds(() => {
    const anchors = new Set(list(task.sourceSpans).map((s) => s.anchorId));
    const priors = new Set(list(task.priorResults).map((r) => r.referenceId));
    const spanIds: unknown[] = list(p.sourceSpanIds);
    const priorIds: unknown[] = list(p.priorResultIds);
    const slices = list(p.evidenceSlices);
    const paths = list(p.priorEvidencePaths);
    return (
      p.baseDocumentVersionId === task.baseVersion.documentVersionId &&
      p.templateVersionId === task.template.templateVersionId &&
      p.matterRevision === task.matterRevision &&
      spanIds.every((id) => anchors.has(id)) &&
      priorIds.every((id) => priors.has(id)) &&
      slices.every((slice) => spanIds.includes(slice.anchorId)) &&
      paths.every((path) => priorIds.includes(path.referenceId) && path.jsonPointer.startsWith("/") && path.jsonPointer !== "/") &&
      (spanIds.length === 0 || slices.length > 0) &&
      (priorIds.length === 0 || paths.length > 0) &&
      slices.length + paths.length > 0
    );
  });
}

/** A runtime receipt of its place in the graph, bound to the task, the result and its parents, issued in time. */
function receiptBound(task: Json, result: Json, receipt: Json, kind: string, subjectId: unknown, subjectDigest: unknown, parents: unknown[]): boolean {
  return holds(() => {
    const issued = instantOf(receipt.issuedAt);
    const completed = instantOf(result.completedAt);
    return (
      receipt.receiptKind === kind &&
      receipt.subjectId === subjectId &&
      receipt.subjectDigest === subjectDigest &&
      receipt.taskDigest === result.taskDigest &&
      receipt.executionManifestDigest === result.executionManifestDigest &&
      sameCanonical(receipt.parentReceiptDigests, parents) &&
      sameParties(receipt, task) &&
      receipt.modelOperationDigest === result.modelOperation.operationDigest &&
      receipt.signedPayloadDigest === draftingDigest(receipt, "runtimeReceiptSignedPayload") &&
      receipt.receiptDigest === draftingDigest(receipt, "runtimeReceipt") &&
      (receipt.terminal === true) === (kind === "terminal") &&
      issued !== undefined &&
      completed !== undefined &&
      issued <= completed
    );
  });
}

const copied = (from: Json, names: readonly string[]): Json => Object.fromEntries(names.map((name) => [name, from[name] ?? null]));
/** The members of the result that its model operation's proposal digest covers. */
export const proposalOf = (result: Json): Json => copied(result, PROPOSAL);
const USAGE = ["inputTokens", "outputTokens", "costMicros", "latencyMs"];
const PROPOSAL = ["sections", "assertions", "authorities", "verificationStatus", "provenance", "confidence", "outstandingIssues", "redlineProposals"];

/** The text the placeholder and privacy rules scan: the sections, the issues and the redlines as JSON. */
export function scannedText(result: Json): string {
  try {
    return JSON.stringify({ sections: result.sections, issues: result.outstandingIssues, redlines: result.redlineProposals }) ?? "";
  } catch {
    return "";
  }
}

/** The patterns the placeholder rule looks for: the built-in ones, then the policy's (those that compile). */
export function placeholderPatterns(policy: Json): RegExp[] {
  const own = list(policy.forbiddenPlaceholderPatterns).map((p) => {
    try {
      return new RegExp(p as unknown as string, "iu");
    } catch {
      return null;
    }
  });
  return [...BUILT_IN_PLACEHOLDERS, ...own.filter((p): p is RegExp => p !== null)];
}

/** One placeholder issue for each pattern the text holds, then one privacy issue for each forbidden term. */
export function textIssues(policy: Json, text: string, lower: string = text.toLowerCase()): ResultIssue[] {
  const issues: ResultIssue[] = [];
  for (const pattern of placeholderPatterns(policy)) if (pattern.test(text)) issues.push({ code: "placeholder", path: "result" });
  issues.push(...privacyIssues(policy, lower));
  return issues;
}

export function privacyIssues(policy: Json, lower: string): ResultIssue[] {
  return list(policy.forbiddenPrivacyTerms)
    .filter((term) => typeof term === "string" && term !== "" && lower.includes((term as string).toLowerCase()))
    .map(() => ({ code: "privacy" as const, path: "result" }));
}

/**
 * What the result check may be handed already worked out (by `resultDigestsInSlices`, which lets the page breathe
 * on a large result): the result's own digest, its proposal digest, each section's digest and the issues of the
 * text scan. Each is what the check would compute itself.
 */
export interface KnownResultDigests {
  result?: string;
  proposal?: string;
  sections?: readonly string[];
  text?: readonly ResultIssue[];
}

/** Every issue of the result against its task, in the order of the rules. */
export function resultIssues(task: Json, result: Json, known: KnownResultDigests = {}): ResultIssue[] {
  const issues: ResultIssue[] = [];
  const add = (code: ResultIssue["code"], path: string, broken: () => boolean) => {
    if (!holds(() => !broken())) issues.push({ code, path });
  };
  const sections = list(result.sections);
  const clauses = sections.flatMap((s) => list(s?.clauses));
  const assertions = list(result.assertions);
  const authorities = list(result.authorities);
  const redlines = list(result.redlineProposals);
  const components = list(result.componentReceipts);
  const policy: Json = task.policy ?? {};
  const anchors = list(task.sourceSpans).map((s) => s?.anchorId);
  const assertionIds = new Set(assertions.map((a) => a?.assertionId));
  const authorityIds = new Set(authorities.map((a) => a?.authorityId));
  const clauseIds = new Set(clauses.map((c) => c?.clauseId));

  add("binding", "result", () =>
    result.proposalOnly !== true ||
    result.noCanonicalMutation !== true ||
    result.taskDigest !== canonicalDigest(task) ||
    ["taskType", "documentType", "matterReference", "matterRevision"].some((name) => result[name] !== task[name]) ||
    !sameCanonical(result.baseVersion, task.baseVersion) ||
    !sameCanonical(result.template, task.template) ||
    result.resultDigest !== (known.result ?? draftingDigest(result, "draftingResult")),
  );
  add("binding", "modelOperation", () => {
    const m = result.modelOperation;
    return m.operationDigest !== draftingDigest(m, "modelOperation") || m.usageDigest !== canonicalDigest(copied(m, USAGE)) || m.proposalDigest !== (known.proposal ?? canonicalDigest(proposalOf(result)));
  });
  add("binding", "provenance", () =>
    !sameCanonical(result.provenance.sourceSpanIds, anchors) || !sameCanonical(result.provenance.priorResultIds, list(task.priorResults).map((p) => p.referenceId)),
  );
  add("bounds", "sections", () =>
    sections.length > policy.maximumSections ||
    clauses.length > policy.maximumClauses ||
    authorities.length > policy.maximumAuthorities ||
    clauses.reduce((sum, c) => sum + c.text.length, 0) > policy.maximumCharacters,
  );
  add("binding", "duplicateIds", () =>
    !distinct([
      ...sections.map((s) => s.sectionId),
      ...clauses.map((c) => c.clauseId),
      ...assertions.map((a) => a.assertionId),
      ...authorities.map((a) => a.authorityId),
      ...redlines.map((r) => r.editId),
    ]),
  );
  assertions.forEach((a, i) =>
    add("unsupported_assertion", `assertions[${i}]`, () =>
      (a.supportType === "source" && list(a.sourceSpanIds).length === 0) ||
      (a.supportType === "authority" && list(a.authorityIds).length === 0) ||
      list(a.sourceSpanIds).some((id) => !anchors.includes(id)) ||
      list(a.authorityIds).some((id) => !authorityIds.has(id)) ||
      !provenanceValid(task, a.provenance),
    ),
  );
  clauses.forEach((c, i) =>
    add("unsupported_assertion", `clauses[${i}]`, () => {
      const named: unknown[] = list(c.assertionIds);
      if (named.some((id) => !assertionIds.has(id)) || list(c.authorityIds).some((id) => !authorityIds.has(id)) || !provenanceValid(task, c.provenance)) return true;
      if (c.supportStatus === "supported") {
        const statements = assertions.filter((a) => named.includes(a.assertionId)).map((a) => a.statement);
        return named.length === 0 || statements.join("\n") !== c.text;
      }
      return c.supportStatus !== "unresolved" || !list(result.outstandingIssues).includes(`unresolved:${c.clauseId}` as never);
    }),
  );
  const reports = new Set(list(task.priorResults).filter((p) => p.kind === "citation_verification_report").map((p) => p.referenceId));
  authorities.forEach((a, i) =>
    add("citation", `authorities[${i}]`, () =>
      !provenanceValid(task, a.provenance) ||
      (a.verificationStatus === "verified" && !reports.has(a.verificationReportId)) ||
      (a.verificationStatus === "unverified" && policy.allowUnverifiedAuthorities !== true),
    ),
  );
  add("citation", "verificationStatus", () => {
    const expected =
      authorities.length === 0 ? "not_applicable" : authorities.every((a) => a.verificationStatus === "verified") ? "verified" : "requires_verification";
    return result.verificationStatus !== expected;
  });
  issues.push(...(known.text ?? textIssues(policy, scannedText(result))));
  add("binding", "redlineProposals", () =>
    redlines.some(
      (r) =>
        r.baseDocumentVersionId !== task.baseVersion.documentVersionId ||
        r.baseEditableTextDigest !== task.baseVersion.editableTextDigest ||
        r.offsetUnit !== task.baseVersion.offsetUnit ||
        r.startOffset > r.endOffset ||
        list(r.sourceClauseIds).some((id) => !clauseIds.has(id)),
    ),
  );
  add("receipt", "componentReceipts", () =>
    components.length !== sections.length ||
    components.some((r, i) => !receiptBound(task, result, r, "component", sections[i].sectionId, known.sections?.[i] ?? canonicalDigest(sections[i]), [])),
  );
  add("receipt", "terminalReceipt", () => {
    const subject = result.subjectReceipt;
    const terminal = result.terminalReceipt;
    const parents = components.map((r) => r.receiptDigest);
    return (
      !receiptBound(task, result, subject, "subject", result.resultId, result.resultDigest, parents) ||
      !receiptBound(task, result, terminal, "terminal", result.resultId, result.resultDigest, [subject.receiptDigest]) ||
      terminal.terminal !== true
    );
  });
  add("receipt", "receiptRelationships", () => {
    const terminal = result.terminalReceipt;
    const subject = result.subjectReceipt;
    const signer = ["runId", "issuer", "issuerCapabilityDigest", "signingKeyId", "signatureAlgorithm"];
    const at = (r: Json) => instantOf(r.issuedAt) ?? Number.NaN;
    return (
      [...components, subject].some((r) => signer.some((name) => r[name] !== terminal[name])) ||
      components.some((r) => !(at(r) <= at(subject))) ||
      !(at(subject) <= at(terminal))
    );
  });
  return issues;
}

/** The result check: the first issue as "controlled_drafting_{code}:{path}". */
export function checkResult(task: Json, result: Json, known?: KnownResultDigests): void {
  const [first] = resultIssues(task, result, known);
  if (first !== undefined) fail(`controlled_drafting_${first.code}:${first.path}`);
}

/** A signed decision well formed, closed by its digests and current. */
export function checkApprovalReceipt(receipt: Json, now: number = Date.now()): void {
  step(
    "controlled_draft_approval_invalid",
    () =>
      receipt.receiptVersion === 1 &&
      receipt.entitlement === APPROVAL_ENTITLEMENT &&
      DECISIONS.includes(receipt.decision) &&
      nonEmpty(receipt.receiptId) &&
      nonEmpty(receipt.principalId) &&
      nonEmpty(receipt.role) &&
      instantOf(receipt.issuedAt) !== undefined &&
      instantOf(receipt.expiresAt) !== undefined &&
      receipt.signedPayloadDigest === draftingDigest(receipt, "approvalReceiptSignedPayload") &&
      receipt.receiptDigest === draftingDigest(receipt, "approvalReceipt") &&
      validAt(receipt.issuedAt, receipt.expiresAt, now),
  );
}

const REQUEST_TEXTS = [
  "approvalRequestId", "requiredReviewerRole", "draftAuthorPrincipalId", "tenantId", "organizationId", "matterReference",
  "candidateArtefactId", "candidateVersionId", "baseArtefactId", "baseVersionId", "resultId", "runId", "reviewId",
];

/** An approval request well formed and not yet expired. */
export function checkApprovalRequest(request: Json, now: number = Date.now()): void {
  step(
    "controlled_draft_approval_request_invalid",
    () =>
      request.requestVersion === 1 &&
      request.entitlement === APPROVAL_ENTITLEMENT &&
      DECISIONS.includes(request.decision) &&
      REQUEST_TEXTS.every((name) => nonEmpty(request[name])) &&
      [request.candidateContentHash, request.baseContentHash, request.resultDigest, request.separationPolicy.policyDigest].every(
        (digest) => typeof digest === "string" && DIGEST_TEXT.test(digest),
      ) &&
      validAt(undefined, request.expiresAt, now),
  );
}
