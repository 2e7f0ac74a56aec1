// The workstation's checks of a matter-intelligence run: before a task is sent, that it is exactly what its
// authorization receipt authorised; after a delivery is downloaded, that it belongs to that task, that its digests
// close over their contents and that every receipt is signed by a trusted key. Each rule raises its code and stops.
import { canonicalDigest, canonicalJson, digestWithout } from "../canonical";
import { isMatterIntelligenceMessage } from "../checks";
import { ContractViolation, require, sameCanonical } from "../contracts/findings";
import type { ReceiptVerifier } from "../receipts";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

/**
 * The root collation: the digests must not change with the user's locale. An engine resolves "und" to its
 * default locale (WebKit under a POSIX locale then orders by code point, upper case first), so the collator
 * names English, whose collation is the root one without tailoring.
 */
const ROOT_COLLATOR = new Intl.Collator("en");
const byCollation = (key: string) => (a: Json, b: Json) => ROOT_COLLATOR.compare(a[key], b[key]);

/** The members each signed object's digests leave out. */
export const MATTER_DIGEST_WITHOUT = {
  authorizationReceipt: ["receiptDigest"],
  authorizationReceiptSignedPayload: ["signature", "receiptDigest", "signedPayloadDigest"],
  acknowledgement: ["acknowledgementDigest"],
  acknowledgementSignedPayload: ["signature", "acknowledgementDigest", "signedPayloadDigest"],
  componentArtifact: ["componentDigest", "receipt"],
  componentReceipt: ["receiptDigest"],
  componentReceiptSignedPayload: ["receiptDigest", "signedPayloadDigest", "signature"],
  bundle: ["bundleDigest", "receipt"],
  bundleReceipt: ["receiptDigest"],
  bundleReceiptSignedPayload: ["receiptDigest", "signedPayloadDigest", "signature"],
} as const satisfies Record<string, readonly string[]>;

export const matterDigest = (object: Json, form: keyof typeof MATTER_DIGEST_WITHOUT): string =>
  digestWithout(object, MATTER_DIGEST_WITHOUT[form]);

/** The digest of the whole task, its authorization receipt included. */
export const matterIntelligenceTaskDigest = (task: Json): string => canonicalDigest(task);

/** The digest of the task without its authorization receipt: the selection the receipt authorises. */
export const authorizedTaskSelectionDigest = (task: Json): string => digestWithout(task, ["authorizationReceipt"]);

/** The input reference that names one selected span. */
export function spanInputReference(span: Json): Json {
  const digest = canonicalDigest(span);
  return {
    referenceId: span.anchorId,
    kind: "matter_document_span",
    digest,
    anchorId: span.anchorId,
    documentVersionId: span.documentVersionId,
    spanDigest: digest,
  };
}

/** One entry per document version of the spans and omissions (an omission's replacing a span's), by collation. */
export function authorizedDocumentVersions(task: Json): Json[] {
  const versions = new Map<string, string>();
  for (const span of task.selectedDocumentSpans) versions.set(span.documentVersionId, span.versionLifecycle);
  for (const omission of task.documentOmissions) versions.set(omission.documentVersionId, omission.versionLifecycle);
  return [...versions]
    .map(([documentVersionId, versionLifecycle]) => ({ documentVersionId, versionLifecycle }))
    .sort(byCollation("documentVersionId"));
}

/** The prior results the receipt binds, by collation of their reference ids. */
export function authorizedPriorResults(task: Json): Json[] {
  return task.priorResultReferences
    .map((r: Json) => ({
      referenceId: r.referenceId,
      resultDigest: r.digest,
      receiptDigest: r.receiptDigest,
      acknowledgementDigest: r.acknowledgement.acknowledgementDigest,
    }))
    .sort(byCollation("referenceId"));
}

const distinct = (values: readonly unknown[]): boolean => new Set(values).size === values.length;
const time = (text: string): number => Date.parse(text);
/** Issued no later than `now`, expiring after it, and expiring after it was issued. */
const holds = (issuedAt: string, expiresAt: string, now: number): boolean =>
  time(issuedAt) <= now && time(expiresAt) > now && time(expiresAt) > time(issuedAt);

const UNIT_ENCODING: Readonly<Record<string, string>> = {
  utf8_byte: "utf-8",
  utf16_code_unit: "utf-16le",
  unicode_code_point: "unicode",
};

/** Passes when the task is exactly what its authorization receipt authorised at `now`; else raises the rule's code. */
export function checkMatterIntelligenceTask(task: Json, now: Date = new Date()): void {
  const receipt = task.authorizationReceipt;
  const policy = task.analysisPolicy;
  const at = now.getTime();
  const spans: Json[] = task.selectedDocumentSpans;
  const omissions: Json[] = task.documentOmissions;
  const priors: Json[] = task.priorResultReferences;

  require(task.proposalOnly === true && task.noMutation === true, "matter_intelligence_mutation_forbidden");
  require(
    receipt.receiptDigest === matterDigest(receipt, "authorizationReceipt") &&
      receipt.signedPayloadDigest === matterDigest(receipt, "authorizationReceiptSignedPayload") &&
      receipt.authorizedTaskSelectionDigest === authorizedTaskSelectionDigest(task),
    "matter_authorization_digest_invalid",
  );
  require(
    (["tenantId", "principalId", "organizationId", "matterReference", "authorizationRevision", "taskType", "taskVersion"] as const)
      .every((member) => receipt[member] === task[member]) &&
      receipt.permittedOperation === "analyze" &&
      receipt.inputRevisionsDigest === canonicalDigest(task.inputRevisions) &&
      receipt.selectedSpansDigest === canonicalDigest(spans) &&
      receipt.authorizedDocumentVersionsDigest === canonicalDigest(authorizedDocumentVersions(task)) &&
      receipt.priorResultsDigest === canonicalDigest(authorizedPriorResults(task)) &&
      receipt.policyDigest === policy.policyDigest &&
      canonicalJson(receipt.permittedDimensions) === canonicalJson(policy.dimensions),
    "matter_authorization_binding_invalid",
  );
  require(holds(receipt.issuedAt, receipt.expiresAt, at), "matter_authorization_expired");
  require(
    distinct(policy.dimensions) && distinct(receipt.permittedDimensions) && distinct(priors.map((p) => p.referenceId)),
    "matter_intelligence_duplicate_binding",
  );

  const superseded = policy.allowUnchangedSupersededVersions === true;
  require(
    distinct(spans.map((s) => s.anchorId)) &&
      distinct(spans.map((s) => `${s.extractionGenerationId}:${s.spanOrdinal}`)) &&
      spans.every(
        (s) =>
          s.matterReference === task.matterReference &&
          s.documentLifecycle === "active" &&
          (s.versionLifecycle === "active" || (s.versionLifecycle === "superseded" && superseded)) &&
          s.startOffset < s.endOffset &&
          s.pageStart <= s.pageEnd &&
          s.paragraphStart <= s.paragraphEnd &&
          UNIT_ENCODING[s.offsetUnit] === s.offsetEncoding,
      ),
    "matter_document_selection_invalid",
  );

  const spanVersions = new Set(spans.map((s) => s.documentVersionId));
  require(
    distinct(omissions.map((o) => o.documentVersionId)) &&
      omissions.every(
        (o) =>
          o.matterReference === task.matterReference &&
          !spanVersions.has(o.documentVersionId) &&
          (o.versionLifecycle === "active" || superseded),
      ),
    "matter_document_omission_invalid",
  );

  const parties = ["tenantId", "principalId", "organizationId", "matterReference"] as const;
  require(
    (priors.length === 0 || policy.allowPriorResults === true) &&
      priors.every((p) => {
        const ack = p.acknowledgement;
        return (
          parties.every((member) => p[member] === task[member] && ack[member] === task[member]) &&
          holds(p.receiptIssuedAt, p.receiptExpiresAt, at) &&
          ack.acknowledgementDigest === matterDigest(ack, "acknowledgement") &&
          ack.signedPayloadDigest === matterDigest(ack, "acknowledgementSignedPayload") &&
          ack.referenceId === p.referenceId &&
          ack.resultDigest === p.digest &&
          ack.receiptDigest === p.receiptDigest &&
          ack.authorizationReceiptId === p.authorizationReceiptId &&
          ack.authorizationReceiptDigest === p.authorizationReceiptDigest &&
          ack.acknowledged === true &&
          holds(ack.issuedAt, ack.expiresAt, at)
        );
      }),
    "matter_prior_result_invalid",
  );

  require(
    sameCanonical(task.inputReferences, [...spans.map(spanInputReference), ...priors]),
    "matter_input_reference_binding_invalid",
  );
  const revisions = new Set(task.inputRevisions.map((r: Json) => `${r.entityType}\u0000${r.entityId}`));
  const has = (type: string, id: string) => revisions.has(`${type}\u0000${id}`);
  require(
    spans.every(
      (s) =>
        has("document", s.documentId) &&
        has("document_version", s.documentVersionId) &&
        has("extraction_generation", s.extractionGenerationId),
    ),
    "matter_input_revision_binding_invalid",
  );
  require(spans.length >= (policy.minimumUsableDocumentSpans ?? 1), "matter_minimum_input_unmet");
  require(has("matter", task.matterReference), "matter_revision_binding_invalid");
}

/** Passes when the delivery belongs to the task and its digests close over their contents; else raises. */
export function checkDeliveryBinding(task: Json, delivery: Json): void {
  const d = matterIntelligenceTaskDigest(task);
  const { bundle, componentArtifacts } = delivery;
  const bundleReceipt = bundle.receipt;
  require(
    bundle.matterReference === task.matterReference &&
      bundle.taskDigest === d &&
      bundle.proposalOnly === true &&
      bundle.noMutation === true &&
      bundle.bundleDigest === matterDigest(bundle, "bundle") &&
      bundleReceipt.receiptDigest === matterDigest(bundleReceipt, "bundleReceipt") &&
      bundle.provenance.authorizationReceiptDigest === task.authorizationReceipt.receiptDigest &&
      sameCanonical(bundle.provenance.sourceAnchors, task.selectedDocumentSpans),
    "matter_intelligence_delivery_binding_invalid",
  );

  const references = new Map<string, Json>(bundle.components.map((c: Json) => [c.componentId, c]));
  require(
    references.size === bundle.components.length &&
      distinct(componentArtifacts.map((a: Json) => a.componentId)) &&
      componentArtifacts.length === references.size &&
      componentArtifacts.every((a: Json) => {
        const reference = references.get(a.componentId);
        const receipt = a.receipt;
        return (
          reference !== undefined &&
          a.matterReference === task.matterReference &&
          a.taskDigest === d &&
          a.executionManifestDigest === bundle.executionManifestDigest &&
          a.itemCount === a.items.length &&
          a.componentDigest === matterDigest(a, "componentArtifact") &&
          receipt.receiptDigest === matterDigest(receipt, "componentReceipt") &&
          reference.componentDigest === a.componentDigest &&
          reference.receiptDigest === receipt.receiptDigest &&
          receipt.matterReference === task.matterReference &&
          receipt.taskDigest === d &&
          receipt.runId === bundleReceipt.runId
        );
      }),
    "matter_intelligence_component_binding_invalid",
  );

  require(
    bundleReceipt.matterReference === task.matterReference &&
      bundleReceipt.taskDigest === d &&
      bundleReceipt.executionManifestDigest === bundle.executionManifestDigest &&
      bundleReceipt.bundleDigest === bundle.bundleDigest &&
      canonicalJson(bundleReceipt.componentReceiptDigests) ===
        canonicalJson(componentArtifacts.map((a: Json) => a.receipt.receiptDigest)),
    "matter_intelligence_bundle_receipt_binding_invalid",
  );
}

const FATAL_UTF8 = new TextDecoder("utf-8", { fatal: true });

/** The delivery of the downloaded bytes once it is well-formed, bound to the task and signed; else raises. */
export async function parseAndValidate(bytes: Uint8Array, task: Json, verifier: ReceiptVerifier): Promise<Json> {
  let delivery: unknown;
  try {
    delivery = JSON.parse(FATAL_UTF8.decode(bytes));
  } catch {
    throw new ContractViolation("matter_intelligence_delivery_invalid");
  }
  require(isMatterIntelligenceMessage("matterIntelligenceDelivery", delivery), "matter_intelligence_delivery_schema_invalid");
  const value = delivery as Json;
  checkDeliveryBinding(task, value);
  const receipts: [Json, keyof typeof MATTER_DIGEST_WITHOUT][] = [
    ...value.componentArtifacts.map((a: Json): [Json, "componentReceiptSignedPayload"] => [a.receipt, "componentReceiptSignedPayload"]),
    [value.bundle.receipt, "bundleReceiptSignedPayload"],
  ];
  for (const [receipt, form] of receipts) {
    require(
      receipt.signedPayloadDigest === matterDigest(receipt, form) && (await verifier.verify(receipt)),
      "matter_intelligence_receipt_signature_invalid",
    );
  }
  return value;
}
