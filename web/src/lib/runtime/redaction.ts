// Turns an upload envelope into the exact bytes that an "allow_with_redaction" egress decision authorised: the
// named items leave the payload and every trace of them leaves the manifest, and the rebuilt envelope must have
// the digest the decision names, so what leaves the workstation is provably what was authorised.
import { canonicalDigest, canonicalJson, digestWithout } from "./canonical";
import type { ContextManifest, ContextPayload, EgressDecision, UploadEnvelope } from "./messages";

export const REDACTION_REASONS: ReadonlySet<string> = new Set(["policy", "restricted", "secret", "sensitivity_policy"]);

const encoder = new TextEncoder();

export class RedactionApplier {
  /** The UTF-8 bytes of the redacted envelope's canonical text; throws with the first problem's code. */
  apply(envelope: UploadEnvelope, decision: EgressDecision): Uint8Array {
    if (decision.outcome !== "allow_with_redaction" || !Array.isArray(decision.redactions) || decision.redactions.length === 0) {
      throw new Error("redaction_decision_mismatch");
    }
    const { manifest, payload } = envelope;
    if (
      !Array.isArray(payload?.items) ||
      canonicalDigest(payload) !== manifest.payloadDigest ||
      decision.originalPayloadHash !== canonicalDigest(envelope)
    ) {
      throw new Error("redaction_payload_mismatch");
    }
    const itemIds = new Set<string>();
    for (const item of payload.items) {
      if (itemIds.has(item.itemId)) throw new Error("duplicate_payload_item");
      itemIds.add(item.itemId);
    }
    const byReference = new Map<string, string>();
    for (const item of manifest.items) {
      if (byReference.has(item.referenceId) || !itemIds.has(item.itemId)) throw new Error("redaction_manifest_mismatch");
      byReference.set(item.referenceId, item.itemId);
    }
    if (byReference.size < payload.items.length) throw new Error("redaction_manifest_mismatch");

    const redacted = new Set<string>();
    for (const redaction of decision.redactions) {
      if (!REDACTION_REASONS.has(redaction.reasonCode)) throw new Error("unsupported_redaction_reason");
      const itemId = byReference.get(redaction.referenceId);
      if (itemId === undefined) throw new Error("unknown_redaction_reference");
      if (redacted.has(itemId)) throw new Error("duplicate_redaction_reference");
      redacted.add(itemId);
    }

    const newPayload: ContextPayload = { ...payload, items: payload.items.filter((item) => !redacted.has(item.itemId)) };
    const newManifest: ContextManifest = {
      ...manifest,
      items: manifest.items.filter((item) => !redacted.has(item.itemId)),
      omissions: manifest.omissions.filter((omission) => !redacted.has(omission.itemId)),
      conflicts: manifest.conflicts.filter((conflict) => !conflict.itemIds.some((id) => redacted.has(id))),
      payloadDigest: canonicalDigest(newPayload),
    };
    newManifest.manifestDigest = digestWithout(newManifest as unknown as Record<string, unknown>, ["manifestDigest"]);
    const rebuilt: UploadEnvelope = { manifest: newManifest, payload: newPayload };
    if (envelope.task !== undefined) rebuilt.task = envelope.task;
    if (canonicalDigest(rebuilt) !== decision.authorisedPayloadHash) throw new Error("redaction_hash_mismatch");
    return encoder.encode(canonicalJson(rebuilt));
  }
}
