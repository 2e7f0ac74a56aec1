// The drafting view in the real window: text typed and made bold is saved with Ctrl+S as version 1 and read back
// through artefactGet; a version holding an image with an error handler, written by the write door, loads with no
// handler run; a revision moved by another command turns the next save into the reload notice; after the
// application is killed while typing, the restart in the same HOME offers the last checkpoint and restores it.
// The restored draft is reviewed (a pending review submitted, then approved) and exported as a DOCX through the
// save dialog's answer, whose document.xml starts with the watermark and ends with the review line. The editor,
// its export menu, the recovery banner, the audit strip, the review tabs, the document settings dialog and a
// failed save are photographed in the light and the dark theme.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { selectMatter, shot } from "../lib/documents-ui.mjs";
import { bodyHas, press, pressKeys, typeKeys, until } from "../lib/page.mjs";
import { createMatters } from "../lib/records.mjs";
import { assertInWords } from "../lib/screen-words.mjs";
import { enterWorkstationOffline } from "../lib/startup.mjs";

const matterId = "m-draft";
const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-drafting-")));
const exported = path.join(home, "Exported draft.docx");
const env = { XDG_DATA_HOME: path.join(home, "data"), TESSARON_TEST_DIALOG_ANSWER: exported };

async function openDrafting(app) {
  await enterWorkstationOffline(app);
  await selectMatter(app, "Drafting matter");
  await press(app, "Drafting");
  await until(app, `return !!document.querySelector('[aria-label="Draft editor"]')`, [], "the draft editor");
}

const editorHtml = (app) => app.session.executeScript(`return document.querySelector('[aria-label="Draft editor"]').innerHTML`, []);

async function photograph(app, name) {
  for (const theme of ["light", "dark"]) {
    await app.session.executeScript(`document.documentElement.setAttribute("data-theme", arguments[0]);`, [theme]);
    await new Promise((r) => setTimeout(r, 150));
    await shot(app, `drafting-${name}-${theme}.png`);
  }
  await assertInWords(app);
}

async function focusEditorEnd(app) {
  await app.session.executeScript(
    `const editor = document.querySelector('[aria-label="Draft editor"]');
     editor.focus();
     const range = document.createRange();
     range.selectNodeContents(editor);
     range.collapse(false);
     const selection = window.getSelection();
     selection.removeAllRanges();
     selection.addRange(range);`,
    [],
  );
}

describe("the drafting workspace", () => {
  let app;
  let workspace;
  const query = async (q) => {
    const answer = await app.invoke("execute_repository_query", { workspacePath: workspace, envelope: { version: 1, query: { matterId, ...q } } });
    assert.equal(answer.ok, true, JSON.stringify(answer));
    return answer.value;
  };
  after(async () => {
    await app?.stop();
  });

  it("saves typed and formatted text as version 1, and reads it back", async () => {
    app = await startApp({ home, env });
    workspace = (await app.invoke("get_default_workspace", {})).value;
    assert.equal((await app.invoke("initialize_database", { workspacePath: workspace })).ok, true);
    await createMatters(app, workspace, [[matterId, "Drafting matter"]]);
    await openDrafting(app);
    await focusEditorEnd(app);
    await typeKeys(app, "Grounds for bail");
    // The editor wraps typed text in its paragraph once it has taken the input.
    await until(app, `return document.querySelector('[aria-label="Draft editor"] p')?.textContent === "Grounds for bail"`, [], "the typed paragraph");
    await app.session.executeScript(
      `const paragraph = document.querySelector('[aria-label="Draft editor"] p');
       const range = document.createRange();
       range.selectNodeContents(paragraph);
       const selection = window.getSelection();
       selection.removeAllRanges();
       selection.addRange(range);`,
      [],
    );
    // Formatting acts on the button's mouse-down, which keeps the selection where it is.
    await app.session.executeScript(
      `document.querySelector('[aria-label="Bold"]').dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));`,
      [],
    );
    assert.equal(await editorHtml(app), "<p><strong>Grounds for bail</strong></p>");
    await focusEditorEnd(app);
    await pressKeys(app, "Control", "s");
    await bodyHas(app, "Draft version 1 saved");
    await photograph(app, "editor");
    await press(app, "Export");
    await until(app, `return !!document.querySelector('[role="menu"][aria-label="Export"]')`, [], "the export menu");
    await photograph(app, "export-menu");
    await pressKeys(app, "Escape");
    const listed = await query({ type: "artefactList" });
    assert.equal(listed.items.length, 1);
    const got = await query({ type: "artefactGet", artefactId: listed.items[0].id });
    assert.equal(got.versions.length, 1);
    assert.match(got.versions[0].content, /<strong>Grounds for bail<\/strong>/);
    assert.equal(got.versions[0].contentFormat, "html");
  });

  it("loads a version with an error handler without running it, and tells a save after another command's write", async () => {
    const artefactId = (await query({ type: "artefactList" })).items[0].id;
    const written = await app.invoke("execute_repository_command", {
      workspacePath: workspace,
      envelope: {
        commandId: "foreign-save", commandVersion: 1, actor: { actorType: "local-user" },
        scope: { scopeType: "matter", scopeId: matterId }, entity: { entityType: "artefact", entityId: artefactId },
        expectedRevision: (await query({ type: "artefactList" })).revision,
        payload: {
          type: "artefactVersionSave", matterId, artefactId, title: "Foreign", contentFormat: "html", metadata: {}, createdBy: null,
          content: `<p>planted</p><img src="x" onerror="window.__planted = true">`,
        },
      },
    });
    assert.equal(written.ok, true, JSON.stringify(written));

    await focusEditorEnd(app);
    await typeKeys(app, " more");
    await pressKeys(app, "Control", "s");
    await bodyHas(app, "Draft changed elsewhere. Saved versions were reloaded.");

    await press(app, "v1");
    await until(app, `return !!document.querySelector('[aria-label="Saved drafts"]') && document.querySelector('[aria-label="Saved drafts"]').textContent.includes("Foreign")`, [], "the saved drafts with the foreign version");
    // In the window of 1,400 px beside the explorer and the copilot, the list lies over the editor as a drawer:
    // the editor keeps the body's whole width.
    const widths = await app.session.executeScript(
      `const body = document.querySelector(".ws-drafting-body").getBoundingClientRect().width;
       return { body, editor: document.querySelector('[aria-label="Draft editor"]').getBoundingClientRect().width, window: window.innerWidth };`,
      [],
    );
    assert.ok(widths.editor >= widths.body - 1, JSON.stringify(widths));
    await photograph(app, "saved-drafts-1400");
    await app.session.executeScript(
      `[...document.querySelectorAll('[aria-label="Saved drafts"] button')].find((b) => b.textContent.includes("Foreign")).click();`,
      [],
    );
    await bodyHas(app, "Loaded draft version: Foreign");
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await app.session.executeScript("return window.__planted === true", []), false);
    assert.equal(await editorHtml(app), "<p>planted</p>");
  });

  it("offers the last checkpoint after the application was killed while typing, and restores it", async () => {
    await focusEditorEnd(app);
    await typeKeys(app, " kept after the kill");
    // The checkpoint of this text as the host keeps it, written once the keys pause.
    const scopeKey = `${workspace.replace(/\\/g, "/").replace(/\/+$/, "").toLowerCase()}::anonymous::${matterId}`;
    let checkpointed = "";
    let savedAt = "";
    for (let tries = 0; tries < 100 && !checkpointed.includes("kept after the kill"); tries += 1) {
      await new Promise((r) => setTimeout(r, 100));
      const loaded = await app.invoke("load_draft_recovery", { workspacePath: workspace, matterId, scopeKey });
      checkpointed = loaded.ok && loaded.value ? loaded.value.content : "";
      savedAt = loaded.ok && loaded.value ? loaded.value.savedAt : "";
    }
    assert.equal(checkpointed, await editorHtml(app));
    // The footer names the time of the checkpoint on disk, to the second.
    const footerTime = await app.session.executeScript(
      `const at = new Date(arguments[0].includes("T") ? arguments[0] : arguments[0].replace(" ", "T") + "Z");
       return at.toLocaleTimeString("en-IN", { hour: "2-digit", minute: "2-digit", second: "2-digit" });`,
      [savedAt],
    );
    await bodyHas(app, `Local checkpoint saved at ${footerTime}`);
    const pid = app.applicationPid();
    assert.ok(pid, "the application's process was not found");
    process.kill(pid, "SIGKILL");
    await app.stop();

    app = await startApp({ home, env });
    await openDrafting(app);
    await bodyHas(app, "Unsaved local work is available");
    await photograph(app, "recovery-banner");
    await press(app, "Restore checkpoint");
    await until(app, `return document.querySelector('[aria-label="Draft editor"]').innerHTML === arguments[0]`, [checkpointed], "the restored checkpoint");
    assert.match(checkpointed, /kept after the kill/);
    assert.equal((await app.invoke("get_default_workspace", {})).ok, true);
  });

  it("checks the restored draft locally, submits a review of its saved version and approves it", async () => {
    await press(app, "Local checks");
    await until(app, `return !!document.querySelector('[aria-label="Local checks"]')`, [], "the audit strip");
    await photograph(app, "audit-strip");
    await press(app, "Draft Review");
    await until(app, `return !!document.querySelector('[aria-label="Draft review"] [role="tab"]')`, [], "the review tabs");
    await photograph(app, "review-readiness");
    await app.session.executeScript(`document.querySelector('[aria-label="Draft review"] [role="tab"]').focus();`, []);
    await pressKeys(app, "End");
    await until(app, `return document.activeElement?.textContent === "Decision"`, [], "the decision tab by keys");
    await app.session.executeScript(
      `[...document.querySelectorAll('[aria-label="Draft review"] button')].find((b) => b.textContent.startsWith("Submit pending review")).click();`,
      [],
    );
    await bodyHas(app, "Review submitted for version 2");
    await until(app, `return [...document.querySelectorAll('[aria-label="Draft review"] button')].some((b) => b.textContent === "Approve")`, [], "the open request");
    await photograph(app, "review-decision");
    await press(app, "Approve");
    await bodyHas(app, "Review marked approved");
    await until(app, `return document.querySelector('[aria-label="Draft review"]').textContent.includes("v2: approved")`, [], "the decision row");
    const artefactId = (await query({ type: "artefactList" })).items[0].id;
    const got = await query({ type: "artefactGet", artefactId });
    const version = got.versions.find((v) => v.versionNumber === 2);
    const rows = got.reviews.filter((r) => r.artefactVersionId === version.id);
    assert.deepEqual(rows.map((r) => r.status).sort(), ["approved", "pending"]);
    assert.equal(rows.find((r) => r.status === "approved").decisionOfReviewId, rows.find((r) => r.status === "pending").id);
    await pressKeys(app, "Escape");
  });

  it("exports the draft as a DOCX through the save dialog, watermark first and the review line last", async () => {
    await press(app, "Export");
    await until(app, `return !!document.querySelector('[role="menu"][aria-label="Export"]')`, [], "the export menu");
    await press(app, "Document Settings & Court Header");
    await until(app, `return !!document.querySelector('[role="dialog"]')`, [], "the document settings dialog");
    await photograph(app, "settings-dialog");
    await pressKeys(app, "Escape");
    await press(app, "Export");
    await press(app, "Export Word (.docx)");
    await bodyHas(app, "Draft document saved");
    assert.ok(existsSync(exported), "the DOCX was not written where the dialog answered");
    const xml = execFileSync("unzip", ["-p", exported, "word/document.xml"], { encoding: "utf8" });
    const paragraphs = [...xml.matchAll(/<w:p\b[\s\S]*?<\/w:p>/g)].map((m) => [...m[0].matchAll(/<w:t\b[^>]*>([^<]*)<\/w:t>/g)].map((t) => t[1]).join(""));
    assert.equal(paragraphs[0], "NON-CONTROLLED DRAFT - NOT VERIFIED OR COURT-READY");
    assert.equal(paragraphs[paragraphs.length - 1], "- Draft generated for review purposes only -");
    assert.ok(paragraphs.some((p) => p.includes("kept after the kill")), JSON.stringify(paragraphs));
  });

  it("keeps the working copy when a save fails, and says why", async () => {
    const before = await editorHtml(app);
    const artefactId = (await query({ type: "artefactList" })).items[0].id;
    const scopeStolen = await app.invoke("execute_repository_command", {
      workspacePath: workspace,
      envelope: {
        commandId: "foreign-save-2", commandVersion: 1, actor: { actorType: "local-user" },
        scope: { scopeType: "matter", scopeId: matterId }, entity: { entityType: "artefact", entityId: artefactId },
        expectedRevision: (await query({ type: "artefactList" })).revision,
        payload: { type: "artefactVersionSave", matterId, artefactId, title: "Elsewhere", contentFormat: "html", metadata: {}, createdBy: null, content: "<p>x</p>" },
      },
    });
    assert.equal(scopeStolen.ok, true, JSON.stringify(scopeStolen));
    await focusEditorEnd(app);
    await pressKeys(app, "Control", "s");
    await bodyHas(app, "Draft changed elsewhere. Saved versions were reloaded.");
    await photograph(app, "failed-save");
    assert.equal(await editorHtml(app), before);
  });
});
