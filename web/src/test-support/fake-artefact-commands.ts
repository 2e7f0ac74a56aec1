// The fake repository's drafts: the artefact and review commands, checked in the host's order.
import { blank, decodeRefusal, invalid, persistence } from "./fake-repository-checks";
import type { FakeRepositoryContext, Reply } from "./fake-repository-types";

const bytesOf = (text: string) => new TextEncoder().encode(text).length;
const hexDigest = async (text: string) =>
  Array.from(new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text))), (b) => b.toString(16).padStart(2, "0")).join("");
const wordsOf = (text: string) => text.split(/[\s\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+/u).filter(Boolean).length;
const sortedJson = (value: unknown): unknown =>
  Array.isArray(value)
    ? value.map(sortedJson)
    : value && typeof value === "object"
      ? Object.fromEntries(Object.keys(value).sort().map((k) => [k, sortedJson((value as Record<string, unknown>)[k])]))
      : value;
const now = () => new Date(Date.now()).toISOString().slice(0, 19).replace("T", " ");

/** The artefact and review commands: the host's checks in its order (the main ones), then their rows. */
export async function artefactCommand(context: FakeRepositoryContext, envelope: Record<string, any>, payload: Record<string, any>, reply: Reply) {
  const { repo, advance, matterKey, revisionOf } = context;
  const refusal = decodeRefusal(payload);
  if (refusal) throw refusal;
  const type = payload.type as string;
  const matterId = payload.matterId as string;
  const bound: Record<string, unknown> = {
    artefactEnsureDefaultLegalDraft: matterId, artefactEnsureMatterIntelligence: matterId,
    matterIntelligenceBundlePersist: payload.bundleDigest, artefactVersionSave: payload.artefactId,
  };
  const scope = envelope.scope as { scopeType: string; scopeId: string };
  if (scope.scopeType !== "matter" || scope.scopeId !== matterId || envelope.entity?.entityId !== (type in bound ? bound[type] : payload.id)) {
    throw invalid("command envelope does not match its payload");
  }
  const key = matterKey(matterId);
  if (!repo.revisions.has(key)) throw { code: "NOT_FOUND", entity: "scope" };
  if (repo.revisions.get(key) !== envelope.expectedRevision) throw { code: "REVISION_CONFLICT", current_revision: repo.revisions.get(key) };
  const { artefacts, versions, reviews } = repo.artefacts;
  const versionInMatter = (id: string) => {
    const version = versions.find((v) => v.id === id);
    if (!version || !artefacts.some((a) => a.id === version.artefactId && a.matterId === matterId)) throw { code: "NOT_FOUND", entity: "artefactVersion" };
  };
  const id = () => `${context.next()}`.padStart(32, "0");
  switch (type) {
    case "artefactEnsureDefaultLegalDraft":
    case "artefactEnsureMatterIntelligence": {
      if (blank(payload.title)) throw invalid("title is invalid");
      const kind = type === "artefactEnsureDefaultLegalDraft" ? "legal-draft" : "matter-intelligence";
      const found = artefacts.find((a) => a.matterId === matterId && a.kind === kind);
      let artefactId = found?.id;
      if (!found) {
        artefactId = `artefact:${id()}`;
        artefacts.push({ id: artefactId, matterId, kind, title: payload.title, currentVersionId: null, createdAt: now(), updatedAt: now() });
      }
      const event = kind === "legal-draft" ? "artefact.defaultEnsured" : "artefact.matterIntelligenceEnsured";
      return reply(advance(key, envelope.expectedRevision), event, { created: !found, id: artefactId });
    }
    case "artefactVersionSave": {
      if (blank(payload.title)) throw invalid("title is invalid");
      if (bytesOf(payload.content) > 1_500_000) throw invalid("content is too large");
      if (!["html", "text"].includes(payload.contentFormat)) throw invalid("contentFormat is invalid");
      if (!payload.metadata || typeof payload.metadata !== "object" || Array.isArray(payload.metadata)) throw invalid("metadata must be an object");
      const artefact = artefacts.find((a) => a.id === payload.artefactId && a.matterId === matterId);
      if (!artefact) throw { code: "NOT_FOUND", entity: "artefact" };
      const versionNumber = versions.filter((v) => v.artefactId === artefact.id).reduce((n, v) => Math.max(n, v.versionNumber), 0) + 1;
      const version = {
        id: `artefact-version:${id()}`, artefactId: artefact.id, versionNumber, title: payload.title, content: payload.content,
        contentFormat: payload.contentFormat, wordCount: wordsOf(payload.content), contentHash: await hexDigest(payload.content),
        metadata: sortedJson(payload.metadata), createdBy: payload.createdBy ?? null, createdAt: now(),
      };
      versions.push(version);
      Object.assign(artefact, { title: payload.title, currentVersionId: version.id, updatedAt: now() });
      const data = { artefactId: artefact.id, contentHash: version.contentHash, id: version.id, versionNumber, wordCount: version.wordCount };
      return reply(advance(key, envelope.expectedRevision), "artefact.versionSaved", data);
    }
    case "reviewSubmit": {
      if (blank(payload.id)) throw invalid("id is invalid");
      versionInMatter(payload.artefactVersionId);
      if (!Array.isArray(payload.findings)) throw invalid("findings must be an array");
      if (payload.findings.length > 500) throw invalid("findings has too many items");
      for (const f of payload.findings) {
        if (!f || typeof f !== "object" || ["code", "severity", "message"].some((m) => typeof f[m] !== "string")) throw invalid("finding is invalid");
        if (!["blocking", "warning", "info"].includes(f.severity)) throw invalid("finding severity is invalid");
      }
      if (reviews.some((r) => r.id === payload.id)) throw persistence;
      reviews.push({
        id: payload.id, artefactVersionId: payload.artefactVersionId,
        reviewer: payload.reviewerId == null && payload.reviewerEmail == null ? null : { id: payload.reviewerId ?? null, email: payload.reviewerEmail ?? null },
        status: "pending", findings: sortedJson(payload.findings), note: payload.note, submittedAt: now(), decidedAt: null, decisionOfReviewId: null,
      });
      return reply(advance(key, envelope.expectedRevision), "review.submitted", { artefactVersionId: payload.artefactVersionId, id: payload.id });
    }
    case "reviewDecide": {
      if (blank(payload.id)) throw invalid("id is invalid");
      if (blank(payload.decidedBy)) throw invalid("decidedBy is invalid");
      if (!["changes-requested", "approved", "rejected"].includes(payload.status)) throw invalid("review decision is invalid");
      versionInMatter(payload.artefactVersionId);
      const request = reviews.find((r) => r.id === payload.reviewId && r.artefactVersionId === payload.artefactVersionId && r.status === "pending" && !r.decisionOfReviewId);
      if (!request) throw { code: "NOT_FOUND", entity: "pendingReview" };
      if (reviews.some((r) => r.decisionOfReviewId === payload.reviewId)) throw invalid("review has already been decided");
      if (reviews.some((r) => r.id === payload.id)) throw persistence;
      reviews.push({
        id: payload.id, artefactVersionId: payload.artefactVersionId, reviewer: { id: payload.decidedBy, email: null }, status: payload.status,
        findings: request.findings, note: payload.note, submittedAt: now(), decidedAt: now(), decisionOfReviewId: payload.reviewId,
      });
      const data = {
        approvalId: payload.status === "approved" ? `approval:${id()}` : null, artefactVersionId: payload.artefactVersionId,
        id: payload.id, reviewId: payload.reviewId, status: payload.status,
      };
      return reply(advance(key, envelope.expectedRevision), "review.decided", data);
    }
    default: {
      // matterIntelligenceBundlePersist: the matter's matter-intelligence artefact gets a text version with a
      // pending review, both named after the digest.
      if (bytesOf(payload.content) > 10_485_760) throw invalid("content is too large");
      const digits = String(payload.bundleDigest).slice(7);
      const versionId = `matter-intelligence-version:${digits}`;
      const reviewId = `matter-intelligence-review:${digits}`;
      const filed = versions.find((v) => v.id === versionId);
      if (filed) {
        const owner = artefacts.find((a) => a.id === filed.artefactId);
        if (owner?.matterId !== matterId) throw persistence;
        return reply(revisionOf(key), "matterIntelligence.bundlePersisted", { artefactId: owner.id, artefactVersionId: versionId, created: false, reviewId });
      }
      let artefact = artefacts.find((a) => a.matterId === matterId && a.kind === "matter-intelligence");
      if (!artefact) {
        artefact = { id: `artefact:${id()}`, matterId, kind: "matter-intelligence", title: payload.title, currentVersionId: null, createdAt: now(), updatedAt: now() };
        artefacts.push(artefact);
      }
      const versionNumber = versions.filter((v) => v.artefactId === artefact.id).length + 1;
      versions.push({
        id: versionId, artefactId: artefact.id, versionNumber, title: payload.title, content: payload.content, contentFormat: "text",
        wordCount: wordsOf(payload.content), contentHash: await hexDigest(payload.content), metadata: sortedJson(payload.metadata),
        createdBy: payload.createdBy ?? null, createdAt: now(),
      });
      reviews.push({
        id: reviewId, artefactVersionId: versionId, reviewer: payload.createdBy ? { id: payload.createdBy, email: null } : null, status: "pending",
        findings: [], note: "Pending matter-intelligence review", submittedAt: now(), decidedAt: null, decisionOfReviewId: null,
      });
      Object.assign(artefact, { title: payload.title, currentVersionId: versionId, updatedAt: now() });
      const data = { artefactId: artefact.id, artefactVersionId: versionId, created: true, reviewId };
      return reply(advance(key, envelope.expectedRevision), "matterIntelligence.bundlePersisted", data);
    }
  }
}
