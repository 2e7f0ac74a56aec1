// The matter's approved matter-intelligence bundles as the views list them: each current version read again,
// approved without a blocking finding, its content intact, a delivery by definition, and every digest, binding
// and signature of it verified once more. A bundle that fails any step is left out, never reported as an error.
import type { ArtefactService } from "../../matter/artefact-repository";
import { bytesDigest, canonicalJson } from "../canonical";
import { isMatterIntelligenceMessage } from "../checks";
import { MATTER_COMPONENTS } from "../protocol/matter-intelligence-document.ts";
import type { ReceiptVerifier } from "../receipts";
import { matterDigest } from "./checks";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

export const LISTED_TEXT_UNITS = 1_000;
export const MAX_BUNDLE_TOTAL = 100_000;
const LISTED_ITEMS = 12;
const LISTED_SUMMARIES = 3;
const LISTED_REFERENCES = 40;
const LISTED_EVIDENCE = 4;

export interface ListedItem {
  id: string;
  title: string;
  detail: string;
  status?: string;
  confidence: unknown;
  provenance: { sourceAnchorIds: string[]; priorResultIds: string[]; evidence: { anchorId: string; quote: string; quoteHash: string; start: number; end: number }[] };
}

export interface BundleListEntry {
  bundleId: string;
  title: string;
  digest: string;
  completedAt: string;
  review: { reviewId: string; versionId: string; status: "approved" };
  verified: true;
  proposalOnly: true;
  immutable: true;
  confidence: { score: number; band: string; uncertainty: string; rationale: string };
  summaries: ListedItem[];
  health: ListedItem[];
  entities: ListedItem[];
  timeline: ListedItem[];
  conflicts: ListedItem[];
  gaps: ListedItem[];
  facts: ListedItem[];
  issues: ListedItem[];
  counts: Record<string, number>;
  provenance: {
    taskDigest: string;
    executionManifestDigest: string;
    authorizationReceiptDigest: string;
    sourceAnchors: { anchorId: string; documentId: string; documentVersionId: string; contentHash: string; pageStart: number; paragraphStart: number }[];
    verifiedPriorResultIds: string[];
  };
}

const isObject = (value: unknown): value is Json => typeof value === "object" && value !== null && !Array.isArray(value);
const text = (value: unknown): value is string => typeof value === "string" && value !== "";
const encoder = new TextEncoder();
const bare = (hash: unknown) => (typeof hash === "string" && hash.startsWith("sha256:") ? hash.slice(7) : hash);

/** Every text cut to its first 1,000 code units, and everything frozen. */
function cutAndFreeze<T>(value: T): T {
  if (typeof value === "string") return (value.length > LISTED_TEXT_UNITS ? value.slice(0, LISTED_TEXT_UNITS) : value) as T;
  if (Array.isArray(value)) return Object.freeze(value.map(cutAndFreeze)) as T;
  if (isObject(value)) return Object.freeze(Object.fromEntries(Object.entries(value).map(([k, v]) => [k, cutAndFreeze(v)]))) as T;
  return value;
}

const TITLE_MEMBERS = ["title", "label", "mentionText", "summaryType", "kind"];
const DETAIL_MEMBERS = ["text", "statement", "detail", "description", "explanation", "topic", "mergeRationale"];

function listedItem(item: Json, componentType: string, index: number, anchors: ReadonlySet<string>): ListedItem {
  const title = TITLE_MEMBERS.map((m) => item[m]).find(text) ?? componentType;
  let detail = DETAIL_MEMBERS.map((m) => item[m]).find(text);
  if (detail === undefined && isObject(item.date)) detail = [item.date.start, item.date.end].filter(text).join(" to ");
  const provenance = isObject(item.provenance) ? item.provenance : {};
  const slices = Array.isArray(provenance.evidenceSlices) ? provenance.evidenceSlices : [];
  const evidence = slices
    .filter(
      (s: Json) =>
        isObject(s) &&
        typeof s.exactQuote === "string" &&
        s.exactQuoteHash === bytesDigest(encoder.encode(s.exactQuote)) &&
        anchors.has(s.anchorId) &&
        s.relativeStart < s.relativeEnd,
    )
    .slice(0, LISTED_EVIDENCE)
    .map((s: Json) => ({ anchorId: s.anchorId, quote: s.exactQuote, quoteHash: s.exactQuoteHash, start: s.relativeStart, end: s.relativeEnd }));
  const listed: ListedItem = {
    id: text(item.itemId) ? item.itemId : `${componentType}-${index}`,
    title,
    detail: detail ?? "",
    confidence: item.confidence,
    provenance: {
      sourceAnchorIds: (provenance.sourceAnchorIds ?? []).slice(0, LISTED_REFERENCES),
      priorResultIds: (provenance.verifiedPriorResultIds ?? []).slice(0, LISTED_REFERENCES),
      evidence,
    },
  };
  if (typeof item.status === "string") listed.status = item.status;
  return listed;
}

export interface BundleReaderOptions {
  artefacts: Pick<ArtefactService, "list" | "get">;
  verifier: Pick<ReceiptVerifier, "verify">;
}

export class MatterIntelligenceBundleReader {
  constructor(private readonly options: BundleReaderOptions) {}

  /** The matter's approved, verified bundles, deeply immutable. */
  async list({ matterId, tenantId }: { matterId: string; tenantId: string }): Promise<readonly BundleListEntry[]> {
    const listed = await this.options.artefacts.list(matterId);
    const entries: BundleListEntry[] = [];
    for (const artefact of listed.items) {
      if (artefact.kind !== "matter-intelligence" || !artefact.currentVersionId) continue;
      try {
        const entry = await this.read(matterId, tenantId, artefact.id, artefact.currentVersionId);
        if (entry !== null) entries.push(entry);
      } catch {
        // A bundle that cannot be read is not listed.
      }
    }
    return Object.freeze(entries.map(cutAndFreeze));
  }

  private async read(matterId: string, tenantId: string, artefactId: string, versionId: string): Promise<BundleListEntry | null> {
    const detail = await this.options.artefacts.get(matterId, artefactId);
    const artefact = detail.data;
    if (artefact?.matterId !== matterId || artefact.currentVersionId !== versionId) return null;
    const version = detail.versions.find((v) => v.id === versionId);
    if (version === undefined) return null;
    const review = detail.reviews.find(
      (r) => r.artefactVersionId === versionId && r.status === "approved" && Array.isArray(r.findings) && !r.findings.some((f) => f?.severity === "blocking"),
    );
    if (review === undefined) return null;
    if (typeof version.content !== "string" || bare(version.contentHash) !== bare(bytesDigest(encoder.encode(version.content)))) return null;
    const delivery: unknown = JSON.parse(version.content);
    if (!isMatterIntelligenceMessage("matterIntelligenceDelivery", delivery)) return null;
    const { bundle, componentArtifacts } = delivery as Json;
    if (!(await this.verified(matterId, tenantId, bundle, componentArtifacts, version.metadata))) return null;

    const of = (...types: string[]) => types.flatMap((type) => (componentArtifacts as Json[]).filter((a) => a.componentType === type).flatMap((a) => a.items.map((item: Json, i: number) => [item, type, i] as const)));
    const anchors = new Set<string>(bundle.provenance.sourceAnchors.map((a: Json) => a.anchorId));
    const items = (count: number, ...types: string[]) => of(...types).slice(0, count).map(([item, type, i]) => listedItem(item, type, i, anchors));
    const provenance = bundle.provenance;
    return {
      bundleId: bundle.bundleId,
      title: artefact.title,
      digest: bundle.bundleDigest,
      completedAt: bundle.completedAt,
      review: { reviewId: review.id, versionId, status: "approved" },
      verified: true,
      proposalOnly: true,
      immutable: true,
      confidence: {
        score: bundle.confidence.score,
        band: bundle.confidence.band,
        uncertainty: bundle.confidence.uncertainty,
        rationale: bundle.confidence.rationale,
      },
      summaries: items(LISTED_SUMMARIES, "summaries"),
      health: items(LISTED_SUMMARIES, "health"),
      entities: items(LISTED_ITEMS, "entities"),
      timeline: items(LISTED_ITEMS, "timeline"),
      conflicts: items(LISTED_ITEMS, "conflicts"),
      gaps: items(LISTED_ITEMS, "missing_evidence"),
      facts: items(LISTED_ITEMS, "facts", "claims"),
      issues: items(LISTED_ITEMS, "issue_clusters", "insights"),
      counts: { ...bundle.counts },
      provenance: {
        taskDigest: provenance.taskDigest,
        executionManifestDigest: provenance.executionManifestDigest,
        authorizationReceiptDigest: provenance.authorizationReceiptDigest,
        sourceAnchors: provenance.sourceAnchors
          .slice(0, LISTED_REFERENCES)
          .map((a: Json) => ({
            anchorId: a.anchorId,
            documentId: a.documentId,
            documentVersionId: a.documentVersionId,
            contentHash: a.documentContentHash,
            pageStart: a.pageStart,
            paragraphStart: a.paragraphStart,
          })),
        verifiedPriorResultIds: provenance.verifiedPriorResults.slice(0, LISTED_REFERENCES).map((p: Json) => p.referenceId),
      },
    };
  }

  private async verified(matterId: string, tenantId: string, bundle: Json, artifacts: Json[], metadata: unknown): Promise<boolean> {
    const receipt = bundle.receipt;
    const provenance = bundle.provenance;
    const { taskDigest, executionManifestDigest } = bundle;
    if (
      bundle.matterReference !== matterId ||
      receipt.matterReference !== matterId ||
      provenance.matterReference !== matterId ||
      receipt.tenantId !== tenantId ||
      bundle.proposalOnly !== true ||
      bundle.noMutation !== true ||
      bundle.bundleDigest !== matterDigest(bundle, "bundle") ||
      receipt.receiptDigest !== matterDigest(receipt, "bundleReceipt") ||
      receipt.bundleId !== bundle.bundleId ||
      receipt.bundleDigest !== bundle.bundleDigest ||
      receipt.taskDigest !== taskDigest ||
      receipt.executionManifestDigest !== executionManifestDigest ||
      provenance.taskDigest !== taskDigest ||
      provenance.executionManifestDigest !== executionManifestDigest ||
      !isObject(metadata) ||
      metadata.bundleDigest !== bundle.bundleDigest ||
      !Array.isArray(metadata.components) ||
      !provenance.sourceAnchors.every((a: Json) => a.matterReference === matterId) ||
      !provenance.verifiedPriorResults.every((p: Json) => p.matterReference === matterId && p.tenantId === tenantId) ||
      bundle.counts.total > MAX_BUNDLE_TOTAL
    ) {
      return false;
    }
    const entries = (metadata.components as unknown[]).filter(isObject);
    const byId = <T extends Json>(list: T[]) => new Map(list.map((c) => [c.componentId, c]));
    const references = byId(bundle.components as Json[]);
    const described = byId(entries);
    const ids = artifacts.map((a) => a.componentId);
    if (
      new Set(ids).size !== artifacts.length ||
      references.size !== bundle.components.length ||
      described.size !== entries.length ||
      references.size !== artifacts.length ||
      described.size !== artifacts.length ||
      !ids.every((id) => references.has(id) && described.has(id))
    ) {
      return false;
    }

    for (const artifact of artifacts) {
      const reference = references.get(artifact.componentId)!;
      const entry = described.get(artifact.componentId)!;
      const r = artifact.receipt;
      const agrees = (c: Json) => c.componentDigest === artifact.componentDigest && c.componentType === artifact.componentType && c.itemCount === artifact.itemCount;
      const holds =
        agrees(reference) &&
        agrees(entry) &&
        reference.receiptDigest === r.receiptDigest &&
        artifact.matterReference === matterId &&
        artifact.taskDigest === taskDigest &&
        artifact.executionManifestDigest === executionManifestDigest &&
        artifact.items.length === artifact.itemCount &&
        artifact.componentDigest === matterDigest(artifact, "componentArtifact") &&
        r.receiptDigest === matterDigest(r, "componentReceipt") &&
        r.signedPayloadDigest === matterDigest(r, "componentReceiptSignedPayload") &&
        r.componentId === artifact.componentId &&
        r.componentDigest === artifact.componentDigest &&
        r.matterReference === matterId &&
        r.tenantId === tenantId &&
        r.principalId === receipt.principalId &&
        r.organizationId === receipt.organizationId &&
        r.runId === receipt.runId &&
        r.taskDigest === taskDigest &&
        r.executionManifestDigest === executionManifestDigest;
      if (!holds || !(await this.options.verifier.verify(r))) return false;
    }

    let total = 0;
    for (const component of MATTER_COMPONENTS) {
      const count = artifacts.filter((a) => a.componentType === component.componentType).reduce((sum, a) => sum + a.itemCount, 0);
      if (bundle.counts[component.countKey] !== count) return false;
      total += count;
    }
    return (
      bundle.counts.total === total &&
      canonicalJson(receipt.componentReceiptDigests) === canonicalJson(artifacts.map((a) => a.receipt.receiptDigest)) &&
      receipt.signedPayloadDigest === matterDigest(receipt, "bundleReceiptSignedPayload") &&
      (await this.options.verifier.verify(receipt))
    );
  }
}
