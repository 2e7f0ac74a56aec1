// The matter-intelligence messages bound and signed: tasks whose authorization receipt closes over them, prior
// results, and deliveries bound to a task and signed by generated keys.
import { generateKeyPairSync, type KeyObject, sign } from "node:crypto";
import { canonicalDigest, digestWithout } from "../lib/runtime/canonical";
import {
  authorizedDocumentVersions,
  authorizedPriorResults,
  authorizedTaskSelectionDigest,
  spanInputReference,
} from "../lib/runtime/matter-intelligence/checks";
import { later, matterIntelligenceDelivery, matterIntelligenceTask, parties, signature, when } from "./matter-intelligence-messages";
import { digestOf, inputRevision } from "./runtime-protocol";

export * from "./matter-intelligence-messages";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

// ---- Bound and signed --------------------------------------------------------------------------------------

export interface TestSigningKey {
  issuer: string;
  signingKeyId: string;
  issuerCapabilityDigest: string;
  signatureAlgorithm: "ed25519" | "ecdsa-p256-sha256";
  privateKey: KeyObject;
  publicJwk: JsonWebKey;
}

/** A generated key of the algorithm; `publicJwk` and the names make the verifier's trusted key. */
export function testSigningKey(signatureAlgorithm: "ed25519" | "ecdsa-p256-sha256" = "ed25519", signingKeyId = "key-1"): TestSigningKey {
  const { privateKey, publicKey } =
    signatureAlgorithm === "ed25519" ? generateKeyPairSync("ed25519") : generateKeyPairSync("ec", { namedCurve: "P-256" });
  return { issuer: "cloud", signingKeyId, issuerCapabilityDigest: digestOf(10), signatureAlgorithm, privateKey, publicJwk: publicKey.export({ format: "jwk" }) as JsonWebKey };
}

/** Signs the receipt in place under the key: names, signed payload digest, signature, then the receipt's own digest. */
export function signReceipt(receipt: Json, key: TestSigningKey | undefined, ownDigest: string, signedWithout: readonly string[]): void {
  if (key) Object.assign(receipt, { issuer: key.issuer, signingKeyId: key.signingKeyId, issuerCapabilityDigest: key.issuerCapabilityDigest, signatureAlgorithm: key.signatureAlgorithm });
  receipt.signedPayloadDigest = digestWithout(receipt, signedWithout);
  if (key) {
    const message = Buffer.from(receipt.signedPayloadDigest, "utf8");
    const signed = key.signatureAlgorithm === "ed25519" ? sign(null, message, key.privateKey) : sign("sha256", message, { key: key.privateKey, dsaEncoding: "ieee-p1363" });
    receipt.signature = signed.toString("base64url");
  }
  receipt[ownDigest] = digestWithout(receipt, [ownDigest]);
}

/**
 * The task bound as the checks demand: revisions of the matter and of every span's document, version and
 * generation; input references of the spans, then the prior results; a receipt whose digests are the task's.
 * `change` edits the task before the bindings are made.
 */
export function boundMatterTask(change: (task: Json) => void = () => {}): Json {
  const task = matterIntelligenceTask();
  change(task);
  if (task.inputRevisions.length === 1) {
    for (const span of task.selectedDocumentSpans) {
      for (const [entityType, entityId] of [["document", span.documentId], ["document_version", span.documentVersionId], ["extraction_generation", span.extractionGenerationId]]) {
        if (!task.inputRevisions.some((r: Json) => r.entityType === entityType && r.entityId === entityId)) task.inputRevisions.push(inputRevision(entityType, entityId, 1));
      }
    }
  }
  task.inputReferences = [...task.selectedDocumentSpans.map(spanInputReference), ...task.priorResultReferences];
  return sealMatterTask(task);
}

/**
 * Recomputes the receipt's bound digests (unless `rebind` is false) and its own digests over the task as it
 * stands, signed by `key` when one is given.
 */
export function sealMatterTask(task: Json, rebind = true, key?: TestSigningKey): Json {
  const receipt = task.authorizationReceipt;
  if (rebind) Object.assign(receipt, {
    inputRevisionsDigest: canonicalDigest(task.inputRevisions),
    selectedSpansDigest: canonicalDigest(task.selectedDocumentSpans),
    authorizedDocumentVersionsDigest: canonicalDigest(authorizedDocumentVersions(task)),
    priorResultsDigest: canonicalDigest(authorizedPriorResults(task)),
    policyDigest: task.analysisPolicy.policyDigest,
    permittedDimensions: [...task.analysisPolicy.dimensions],
    authorizedTaskSelectionDigest: authorizedTaskSelectionDigest(task),
  });
  signReceipt(receipt, key, "receiptDigest", ["signature", "receiptDigest", "signedPayloadDigest"]);
  return task;
}

/** A prior result of the task's parties, acknowledged and sealed. */
export function priorResult(referenceId = "prior-1"): Json {
  const acknowledgement: Json = {
    acknowledgementVersion: 1, acknowledgementId: `ack-${referenceId}`, referenceId, resultDigest: digestOf(30), receiptDigest: digestOf(31),
    ...parties, authorizationReceiptId: "authorization-0", authorizationReceiptDigest: digestOf(32), acknowledged: true,
    issuedAt: when, expiresAt: later, issuerCapabilityDigest: digestOf(10), signingKeyId: "key-1", signature,
  };
  signReceipt(acknowledgement, undefined, "acknowledgementDigest", ["signature", "acknowledgementDigest", "signedPayloadDigest"]);
  return {
    referenceId, kind: "research_result", digest: digestOf(30), ...parties, authorizationReceiptId: "authorization-0",
    authorizationReceiptDigest: digestOf(32), sourceRunId: "run-0", sourceTaskType: "legal.research", sourceTaskVersion: "1",
    sourceWorkflowId: "workflow-1", sourceWorkflowVersion: "1", sourceExecutionManifestId: "manifest-0",
    sourceExecutionManifestDigest: digestOf(33), receiptReferenceId: "receipt-0", receiptDigest: digestOf(31), receiptIssuedAt: when,
    receiptExpiresAt: later, receiptIssuerCapabilityDigest: digestOf(10), receiptSigningKeyId: "key-1",
    receiptSignatureAlgorithm: "ed25519", receiptSignedPayloadDigest: digestOf(34), receiptSignature: signature, acknowledgement,
  };
}

/** A time inside every validity window of the fixtures. */
export const MATTER_CHECK_TIME = new Date("2025-03-01T12:00:00Z");

/**
 * The delivery bound to the task: digests, component and bundle receipts signed by `keys` (one for all, or one
 * per receipt, the bundle's last). `change` edits the delivery before it is sealed.
 */
export function boundMatterDelivery(task: Json, keys: TestSigningKey | TestSigningKey[], change: (delivery: Json) => void = () => {}): Json {
  const delivery = matterIntelligenceDelivery();
  const taskDigest = canonicalDigest(task);
  const keyOf = (i: number) => (Array.isArray(keys) ? keys[i] : keys);
  const { bundle } = delivery;
  Object.assign(bundle, { matterReference: task.matterReference, taskDigest });
  bundle.provenance = { ...bundle.provenance, matterReference: task.matterReference, taskDigest, authorizationReceiptDigest: task.authorizationReceipt.receiptDigest, sourceAnchors: structuredClone(task.selectedDocumentSpans) };
  change(delivery);
  delivery.componentArtifacts.forEach((artifact: Json, i: number) => {
    Object.assign(artifact, { matterReference: task.matterReference, taskDigest });
    artifact.componentDigest = digestWithout(artifact, ["componentDigest", "receipt"]);
    Object.assign(artifact.receipt, { matterReference: task.matterReference, taskDigest, componentDigest: artifact.componentDigest });
    signReceipt(artifact.receipt, keyOf(i), "receiptDigest", ["receiptDigest", "signedPayloadDigest", "signature"]);
  });
  bundle.components = delivery.componentArtifacts.map((a: Json) => ({ componentId: a.componentId, componentType: a.componentType, componentDigest: a.componentDigest, receiptDigest: a.receipt.receiptDigest, itemCount: a.itemCount }));
  bundle.bundleDigest = digestWithout(bundle, ["bundleDigest", "receipt"]);
  Object.assign(bundle.receipt, { matterReference: task.matterReference, taskDigest, bundleDigest: bundle.bundleDigest, componentReceiptDigests: delivery.componentArtifacts.map((a: Json) => a.receipt.receiptDigest) });
  signReceipt(bundle.receipt, keyOf(delivery.componentArtifacts.length), "receiptDigest", ["receiptDigest", "signedPayloadDigest", "signature"]);
  return delivery;
}
