// A context for a run from a fixed source: what the host's context assembly would answer for the request, with
// the manifest and payload digests bound, so a run can be carried before the assembler reads real records.
import { bytesDigest, canonicalDigest, digestWithout } from "../lib/runtime/canonical";
import type { AssembledContext, ContextAssemblyRequest } from "../lib/runtime/messages";
import { contextPolicy } from "./runtime-protocol";

const encoder = new TextEncoder();

export function fixedContext(request: Pick<ContextAssemblyRequest, "runId" | "desktopRequestId" | "matterId">, items = 2): AssembledContext {
  const contents = Array.from({ length: items }, (_, i) => `Passage ${i} of the matter's record.`);
  const payload = { items: contents.map((content, i) => ({ itemId: `item-${i}`, content })) };
  const manifest: Record<string, unknown> = {
    protocolVersion: 1,
    manifestVersion: 1,
    runId: request.runId,
    desktopRequestId: request.desktopRequestId,
    matterReference: request.matterId,
    inputRevisions: [{ entityType: "matter", entityId: request.matterId, revision: 1 }],
    items: contents.map((content, i) => ({
      itemId: `item-${i}`,
      referenceId: `span-${i}`,
      digest: bytesDigest(encoder.encode(content)),
      tokenEstimate: 12,
      policy: contextPolicy(),
    })),
    omissions: [],
    conflicts: [],
    payloadDigest: canonicalDigest(payload),
  };
  manifest.manifestDigest = digestWithout(manifest, []);
  return { manifest, payload, omissions: [], conflicts: [] } as unknown as AssembledContext;
}

/** A request for the fixed source, with the policy every item is disclosed under. */
export function fixedContextRequest(desktopRequestId: string, matterId: string): ContextAssemblyRequest {
  return {
    protocolVersion: 1,
    runId: `run-${desktopRequestId}`,
    desktopRequestId,
    matterId,
    documents: [],
    entities: [{ entityType: "issue", entityId: "issue:1", revision: 0, policy: contextPolicy() as never }],
    limits: { maxItems: 64, maxBytes: 1_000_000, maxTokens: 250_000, minItems: 1 },
  };
}
