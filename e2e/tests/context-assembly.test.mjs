// A run's local context through the real bridge: a PDF and a DOCX are imported and extracted, their anchors
// come from list_matter_intelligence_spans, a page range and exact spans are assembled with a case record,
// the input revisions resolve equal, and after a chronology entry the matter's entries have moved; bad input
// (a null request, one nested 200 deep, an unknown member, 50,000 selections) gets a clear refusal while the
// application answers on.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { writeDocx, writePdf } from "../lib/document-files.mjs";
import { createMatter, startWithWorkspace } from "../lib/records.mjs";

const nativeFailure = (message) => ({ ok: false, error: { version: 1, code: "NATIVE_COMMAND_FAILED", details: { message } } });
const requestFailure = (reason) => ({ ok: false, error: `invalid args \`request\` for command \`assemble_local_context\`: ${reason}` });

// The canonical text of the values the host answers here: objects by member name, strings and integers.
function canonical(value) {
  if (Array.isArray(value)) return `[${value.map(canonical).join(",")}]`;
  if (value !== null && typeof value === "object") {
    return `{${Object.keys(value).sort().map((k) => `${JSON.stringify(k)}:${canonical(value[k])}`).join(",")}}`;
  }
  return JSON.stringify(value);
}
const digest = (value) => "sha256:" + createHash("sha256").update(canonical(value), "utf8").digest("hex");

const labels = { sourceDomain: "matter_document", authorityClass: "primary", verificationState: "verified",
  sensitivity: "confidential", instructionTrust: "data_only", policyApproved: true };
const limits = { maxItems: 64, maxBytes: 1_000_000, maxTokens: 100_000, minItems: 1 };

describe("context assembly", () => {
  let app;
  let workspace;
  let pdf;
  let docx;
  let spans;

  before(async () => {
    ({ app, workspace } = await startWithWorkspace("tessaron-e2e-context-"));
    assert.equal((await createMatter(app, workspace, "m-1", "Rao v. State")).ok, true);
    const inbox = path.join(workspace, "inbox");
    mkdirSync(inbox, { recursive: true });
    writePdf(path.join(inbox, "bundle.pdf"), [{ lines: ["The lease ends in March."] }, { lines: ["Rent is due monthly."] }]);
    writeDocx(path.join(inbox, "advice.docx"), ["Advice on the lease.", "Don't sign the renewal.", "Keep the receipts."]);
    let revision = 0;
    for (const name of ["bundle.pdf", "advice.docx"]) {
      const answer = await app.invoke("import_document", {
        input: { workspacePath: workspace, matterId: "m-1", sourcePath: path.join(inbox, name), expectedRevision: revision },
      });
      assert.equal(answer.ok, true, JSON.stringify(answer));
      revision = answer.value.revision ?? revision + 1;
      if (name === "bundle.pdf") pdf = answer.value; else docx = answer.value;
      const job = await app.invoke("run_next_document_job", { workspacePath: workspace });
      assert.equal(job.value?.status, "completed", JSON.stringify(job));
    }
    const listed = await app.invoke("list_matter_intelligence_spans", {
      input: { workspacePath: workspace, matterId: "m-1", documentVersionIds: [pdf.documentVersionId, docx.documentVersionId] },
    });
    assert.equal(listed.ok, true, JSON.stringify(listed));
    spans = listed.value.spans;
  });
  after(async () => {
    await app?.stop();
  });

  it("assembles pages, exact spans and a record, and resolves its inputs equal until the matter moves", async () => {
    const docxSpans = spans.filter((s) => s.documentVersionId === docx.documentVersionId).slice(1, 3);
    assert.equal(docxSpans.length, 2, JSON.stringify(spans));
    const [first] = docxSpans;
    const request = {
      protocolVersion: 1, runId: "run-1", desktopRequestId: "desk-1", matterId: "m-1",
      documents: [
        { documentVersionId: pdf.documentVersionId, sourceHash: `sha256:${pdf.sourceHash}`, startPage: 1, endPage: 2, policy: labels },
        { documentVersionId: docx.documentVersionId, sourceHash: first.documentContentHash, startPage: first.pageStart,
          endPage: docxSpans[1].pageEnd, policy: labels, spanOrdinals: docxSpans.map((s) => s.spanOrdinal),
          anchorIds: docxSpans.map((s) => s.anchorId), extractionGenerationId: first.extractionGenerationId,
          extractionCompletionDigest: first.extractionCompletionDigest },
      ],
      entities: [],
      limits,
    };
    const answer = await app.invoke("assemble_local_context", { workspacePath: workspace, request });
    assert.equal(answer.ok, true, JSON.stringify(answer));
    const { manifest, payload } = answer.value;
    assert.deepEqual(manifest.items.map((i) => i.itemId), [
      `document-version:${pdf.documentVersionId}#pages=1-2`, ...docxSpans.map((s) => s.anchorId),
    ].sort());
    const contents = payload.items.map((i) => i.content);
    assert.ok(contents.some((c) => c.includes("The lease ends in March.") && c.includes("Rent is due monthly.")), JSON.stringify(contents));
    assert.ok(contents.includes("Don't sign the renewal."), JSON.stringify(contents));
    const { manifestDigest, ...rest } = manifest;
    assert.equal(digest(rest), manifestDigest);
    assert.equal(digest(payload), manifest.payloadDigest);
    // Two imports moved the matter twice.
    const { revision } = manifest.inputRevisions.find((r) => r.entityType === "matter");
    assert.equal(revision, 2);
    const again = await app.invoke("assemble_local_context", { workspacePath: workspace, request });
    assert.equal(again.value.manifest.manifestDigest, manifestDigest);

    const resolve = () => app.invoke("resolve_local_input_revisions", { workspacePath: workspace, matterId: "m-1", revisions: manifest.inputRevisions });
    const same = await resolve();
    assert.equal(same.ok, true, JSON.stringify(same));
    assert.deepEqual(same.value, manifest.inputRevisions);

    const added = await app.invoke("execute_repository_command", {
      workspacePath: workspace,
      envelope: {
        commandId: "chronologyAdd-context", commandVersion: 1, actor: { actorType: "local-user" },
        scope: { scopeType: "matter", scopeId: "m-1" }, entity: { entityType: "chronology", entityId: "c-1" },
        expectedRevision: revision,
        payload: { type: "chronologyAdd", id: "c-1", matterId: "m-1", documentId: null, date: "2026-03-01", event: "Lease ends", sourceReference: "" },
      },
    });
    assert.equal(added.ok, true, JSON.stringify(added));
    const moved = await resolve();
    assert.equal(moved.ok, true, JSON.stringify(moved));
    const changed = moved.value.filter((r, i) => r.revision !== manifest.inputRevisions[i].revision).map((r) => `${r.entityType}:${r.revision}`);
    assert.deepEqual(changed, [`document:${revision + 1}`, `document:${revision + 1}`, `matter:${revision + 1}`]);
  });

  it("refuses bad input with clear texts and answers on", async () => {
    const base = { protocolVersion: 1, runId: "r", desktopRequestId: "d", matterId: "m-1", documents: [], entities: [], limits };
    let deep = 0;
    for (let i = 0; i < 200; i += 1) deep = [deep];
    const many = Array.from({ length: 50_000 }, (_, i) => ({
      documentVersionId: `v-${i}`, sourceHash: `sha256:${"a".repeat(64)}`, startPage: 1, endPage: 1, policy: labels,
    }));
    const assemble = (request) => app.invoke("assemble_local_context", { workspacePath: workspace, request });
    assert.deepEqual(await assemble(null), requestFailure("invalid type: null, expected struct ContextAssemblyRequest"));
    const nested = await assemble({ ...base, documents: deep });
    assert.equal(nested.ok, false, JSON.stringify(nested).slice(0, 300));
    assert.match(String(nested.error), /deep|nest/i);
    assert.deepEqual(await assemble({ ...base, version: 1 }), requestFailure(
      "unknown field `version`, expected one of `protocolVersion`, `runId`, `desktopRequestId`, `matterId`, `documents`, `entities`, `limits`"));
    assert.deepEqual(await assemble({ ...base, documents: many }), nativeFailure("document version ownership denied"));
    assert.deepEqual(await app.invoke("assemble_local_context", { workspacePath: workspace }),
      { ok: false, error: "invalid args `request` for command `assemble_local_context`: command assemble_local_context missing required key request" });
    assert.deepEqual(await app.invoke("resolve_local_input_revisions", { workspacePath: workspace, matterId: "m-1", revisions: [{ entityType: "Matter", entityId: "m-1", revision: 0 }] }),
      nativeFailure("unsupported input revision type"));
    const answered = await assemble({ ...base, limits: { ...limits, minItems: 0 } });
    assert.equal(answered.ok, true, JSON.stringify(answered));
    assert.deepEqual(answered.value.payload, { items: [] });
  });
});
