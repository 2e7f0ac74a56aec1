// A downloaded delivery checked and kept for review: the bundle is filed as a pending version of the matter's
// matter-intelligence artefact, and a reviewer's decision is recorded against it. Nothing else of the matter
// changes.
import { canonicalJson } from "../canonical";
import type { ReceiptVerifier } from "../receipts";
import type { ArtefactService } from "../../matter/artefact-repository";
import { parseAndValidate } from "./checks";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

export interface MatterScope {
  matterId: string;
  /** The matter's revision, which the command expects. */
  matterRevision: number;
}

export interface MatterIntelligenceDecision {
  reviewId: string;
  artefactVersionId: string;
  status: "approved" | "changes-requested" | "rejected";
  decidedBy: string;
  note?: string;
}

export interface SavedBundle {
  artefactId: string;
  artefactVersionId: string;
  reviewId: string;
  created: boolean;
  revision: number;
}

/** The artefact commands of one matter at a revision. */
export type ScopedArtefacts = (scope: MatterScope) => Pick<ArtefactService, "persistMatterIntelligenceBundle" | "decideReview">;

const fail = (code: string): never => {
  throw new Error(code);
};

export class MatterIntelligenceDeliveryReview {
  constructor(
    private readonly artefacts: ScopedArtefacts,
    private readonly verifier: Pick<ReceiptVerifier, "verify">,
  ) {}

  /** The delivery of the bytes once it is well-formed, bound to the task and signed; else raises. */
  parseAndValidate(bytes: Uint8Array, task: Json): Promise<Json> {
    return parseAndValidate(bytes, task, this.verifier as ReceiptVerifier);
  }

  /** Files the delivery's canonical text as a matter-intelligence bundle waiting for review. */
  async savePending(scope: MatterScope, delivery: Json, reviewerId?: string | null): Promise<SavedBundle> {
    const { bundle, componentArtifacts } = delivery;
    const reply = await this.artefacts(scope).persistMatterIntelligenceBundle(scope.matterId, {
      bundleDigest: bundle.bundleDigest,
      title: `Matter intelligence ${bundle.completedAt}`,
      content: canonicalJson(delivery),
      metadata: {
        bundleId: bundle.bundleId,
        bundleDigest: bundle.bundleDigest,
        components: (componentArtifacts as Json[]).map((a) => ({
          componentId: a.componentId,
          componentType: a.componentType,
          componentDigest: a.componentDigest,
          itemCount: a.itemCount,
        })),
      },
      createdBy: reviewerId ?? null,
    });
    const data = reply?.data as Omit<SavedBundle, "revision"> | null | undefined;
    if (typeof data !== "object" || data === null) fail("matter_intelligence_bundle_not_saved");
    return { ...data!, revision: reply.revision };
  }

  /** Records the reviewer's decision on the bundle's review. */
  decide(scope: MatterScope, decision: MatterIntelligenceDecision) {
    return this.artefacts(scope).decideReview(scope.matterId, {
      id: `matter-intelligence-decision:${crypto.randomUUID()}`,
      reviewId: decision.reviewId,
      artefactVersionId: decision.artefactVersionId,
      status: decision.status,
      decidedBy: decision.decidedBy,
      note: decision.note ?? "",
    });
  }
}
