// The cloud's side of a matter-intelligence run for the end-to-end tests, computed in Node rather than in the
// page: canonical JSON (RFC 8785) and its digests, the two orderings of the authorization receipt under the
// root collation, the receipt the cloud signs for a task, and a delivery bound to the task and signed.
import { createHash } from "node:crypto";
import { signObject, signText } from "./fake-cloud.mjs";

/** The canonical text: members by UTF-16 code units, numbers and strings as JSON writes them. */
export function canonical(value) {
  if (Array.isArray(value)) return `[${value.map(canonical).join(",")}]`;
  if (value !== null && typeof value === "object") {
    return `{${Object.keys(value).sort().map((k) => `${JSON.stringify(k)}:${canonical(value[k])}`).join(",")}}`;
  }
  return JSON.stringify(value);
}

export const digest = (value) => `sha256:${createHash("sha256").update(canonical(value), "utf8").digest("hex")}`;
export const digestWithout = (object, names) => digest(Object.fromEntries(Object.entries(object).filter(([k]) => !names.includes(k))));

// English collation is the root one; "und" would take the default locale of the process.
const ROOT = new Intl.Collator("en");

/** One entry per document version of the spans and omissions, by root collation of the version ids. */
export function authorizedDocumentVersions(task) {
  const versions = new Map();
  for (const s of task.selectedDocumentSpans) versions.set(s.documentVersionId, s.versionLifecycle);
  for (const o of task.documentOmissions) versions.set(o.documentVersionId, o.versionLifecycle);
  return [...versions].map(([documentVersionId, versionLifecycle]) => ({ documentVersionId, versionLifecycle }))
    .sort((a, b) => ROOT.compare(a.documentVersionId, b.documentVersionId));
}

function authorizedPriorResults(task) {
  return task.priorResultReferences
    .map((r) => ({ referenceId: r.referenceId, resultDigest: r.digest, receiptDigest: r.receiptDigest, acknowledgementDigest: r.acknowledgement.acknowledgementDigest }))
    .sort((a, b) => ROOT.compare(a.referenceId, b.referenceId));
}

/** Signs in place: the signer's names, the signed payload digest, the signature, then the object's own digest. */
function seal(object, key, ownDigest, unsigned) {
  Object.assign(object, { issuer: key.issuer, signingKeyId: key.signingKeyId, issuerCapabilityDigest: key.issuerCapabilityDigest, signatureAlgorithm: key.signatureAlgorithm });
  object.signedPayloadDigest = digestWithout(object, unsigned);
  object.signature = signText(object.signedPayloadDigest, key);
  object[ownDigest] = digestWithout(object, [ownDigest]);
  return object;
}

/** The matter authorization the cloud issues for the task it was sent, valid for an hour. */
export function matterAuthorization(task, key, receiptId = "authorization-e2e") {
  const now = Date.now();
  const receipt = {
    receiptVersion: 1, receiptId,
    tenantId: task.tenantId, principalId: task.principalId, organizationId: task.organizationId, matterReference: task.matterReference,
    authorizationRevision: task.authorizationRevision, taskType: task.taskType, taskVersion: task.taskVersion,
    permittedOperation: "analyze", permittedDimensions: [...task.analysisPolicy.dimensions],
    inputRevisionsDigest: digest(task.inputRevisions),
    selectedSpansDigest: digest(task.selectedDocumentSpans),
    authorizedDocumentVersionsDigest: digest(authorizedDocumentVersions(task)),
    priorResultsDigest: digest(authorizedPriorResults(task)),
    policyDigest: task.analysisPolicy.policyDigest,
    authorizedTaskSelectionDigest: digestWithout(task, ["authorizationReceipt"]),
    issuedAt: new Date(now - 60_000).toISOString(), expiresAt: new Date(now + 3_600_000).toISOString(),
  };
  return seal(receipt, key, "receiptDigest", ["signature", "receiptDigest", "signedPayloadDigest"]);
}

/**
 * The delivery skeleton (fourteen components, as the page's fixtures build it) bound to the task and signed:
 * component receipts by `keys[i]` (or `key` for all), the bundle receipt by the last.
 */
export function boundDelivery(skeleton, task, keys) {
  const delivery = structuredClone(skeleton);
  const keyOf = (i) => (Array.isArray(keys) ? keys[i] : keys);
  const taskDigest = digest(task);
  const { bundle } = delivery;
  const receiptUnsigned = ["receiptDigest", "signedPayloadDigest", "signature"];
  Object.assign(bundle, { matterReference: task.matterReference, taskDigest });
  bundle.provenance = { ...bundle.provenance, matterReference: task.matterReference, taskDigest, authorizationReceiptDigest: task.authorizationReceipt.receiptDigest, sourceAnchors: structuredClone(task.selectedDocumentSpans) };
  delivery.componentArtifacts.forEach((a, i) => {
    Object.assign(a, { matterReference: task.matterReference, taskDigest });
    a.componentDigest = digestWithout(a, ["componentDigest", "receipt"]);
    Object.assign(a.receipt, { matterReference: task.matterReference, taskDigest, componentDigest: a.componentDigest });
    seal(a.receipt, keyOf(i), "receiptDigest", receiptUnsigned);
  });
  bundle.components = delivery.componentArtifacts.map((a) => ({ componentId: a.componentId, componentType: a.componentType, componentDigest: a.componentDigest, receiptDigest: a.receipt.receiptDigest, itemCount: a.itemCount }));
  bundle.bundleDigest = digestWithout(bundle, ["bundleDigest", "receipt"]);
  Object.assign(bundle.receipt, { matterReference: task.matterReference, taskDigest, bundleDigest: bundle.bundleDigest, componentReceiptDigests: delivery.componentArtifacts.map((a) => a.receipt.receiptDigest) });
  seal(bundle.receipt, keyOf(delivery.componentArtifacts.length), "receiptDigest", receiptUnsigned);
  return delivery;
}

/**
 * The organisation's document egress policy bundle approving the given versions of the listed spans as matter
 * documents, valid from a minute ago for `validForMs`, signed by `key` (the egress-policy key the test build trusts).
 */
export function policyBundle(spans, versionIds, { tenantId, organizationPolicyDigest, key, validForMs = 3_600_000 }) {
  const now = Date.now();
  const fields = {
    version: 1,
    tenantId,
    organizationPolicyDigest,
    revision: 1,
    approvals: versionIds.map((id) => {
      const span = spans.find((s) => s.documentVersionId === id);
      return {
        documentId: span.documentId,
        documentVersionId: id,
        sourceHash: span.documentContentHash,
        policy: {
          sourceDomain: "matter_document",
          authorityClass: "primary",
          verificationState: "verified",
          sensitivity: "restricted",
          instructionTrust: "data_only",
          policyApproved: true,
        },
      };
    }),
    issuedAt: new Date(now - 60_000).toISOString(),
    expiresAt: new Date(now + validForMs).toISOString(),
    issuer: key.issuer,
    issuerCapabilityDigest: key.issuerCapabilityDigest,
    signingKeyId: key.signingKeyId,
    signatureAlgorithm: key.signatureAlgorithm,
  };
  return signObject({ ...fields, signedPayloadDigest: digest(fields) }, key);
}
