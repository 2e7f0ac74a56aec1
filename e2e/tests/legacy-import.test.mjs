// A workspace of the earlier edition in the real window, as a new user meets it: the default workspace holds a
// matter.json with every list, a PDF beside it and a chronology entry without a date. It opens as the imported matter
// (overview, chronology, billing, documents), the notice names the left-out entry, matter.json is gone and its backup
// is byte-identical. A second workspace's matter.json with a 100,001-byte party contact is refused naming "parties" #1,
// nothing is written, the file stays and a new matter can still be made; a FIFO named matter.json in a third does not
// stall the window. A matter.json that arrives beside a workspace's own matter is named in a banner at the next open and
// imported when asked. Screenshots in the light and the dark theme.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { textPage, writePdf } from "../lib/document-files.mjs";
import { answerDialogs, pressItem } from "../lib/documents-ui.mjs";
import { bodyHas, press, until } from "../lib/page.mjs";
import { enterWorkstationOffline } from "../lib/startup.mjs";
import { createMatterByWizard, inBothThemes, setView } from "../lib/views.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
const NAME = "Rao v. Rao (Partition)";

const legacyMatter = (pdfSize) => ({
  id: "matter-rao-2019",
  name: NAME,
  clientName: "Anita Rao",
  court: "Delhi High Court",
  caseNumber: "CS(OS) 412/2019",
  category: "Civil",
  status: "Active",
  createdAt: "2019-04-02 10:00:00",
  files: [{ id: "doc-plaint", name: "plaint.pdf", path: "evidence/plaint.pdf", size: pdfSize, type: "application/pdf", addedAt: "2019-04-02 10:05:00" }],
  chronology: [
    { id: "chrono-1", date: "2019-04-02", event: "Plaint filed before the Delhi High Court", documentId: "doc-plaint", sourceReference: "Plaint p. 1" },
    { id: "chrono-2", event: "Mediation attempted, the day not recorded" },
    { id: "chrono-3", date: "2019-06-11", event: "Written statement filed by the defendant" },
  ],
  citations: [{ id: "cite-1", section: "Order XX Rule 18", act: "Code of Civil Procedure, 1908", status: "active" }],
  deadlines: [{ id: "deadline-1", label: "Replication due", date: "2030-05-15", type: "filing" }],
  pinnedResearch: [{ id: "note-1", content: "A partition suit ends in a preliminary decree first.", source: "Manual Note" }],
  workflowTasks: [{ id: "task-1", phase: "Pleadings", title: "File the replication", status: "pending" }],
  draftVersions: [{ id: "draft-1", title: "Replication", content: "<p>The plaintiff denies each averment.</p>", savedAt: "2019-05-01 12:00:00" }],
  parties: [
    { id: "party-1", name: "Anita Rao", role: "Petitioner", contactInfo: "anita@example.in" },
    { id: "party-2", name: "Vikram Rao", role: "Respondent" },
  ],
  witnesses: [{ id: "witness-1", name: "S. Iyer", associatedPartyId: "party-1", testimonySummary: "Saw the deed signed", credibilityScore: 4 }],
  evidence: [{ id: "evidence-1", documentId: "doc-plaint", exhibitNumber: "P-1", description: "The plaint", admissibilityStatus: "marked" }],
  billingEntries: [{ id: "bill-1", description: "Drafting the plaint", entryType: "Time", quantity: 3, rate: 2500, totalAmount: 7500, entryDate: "2019-04-01", status: "Billed" }],
  invoices: [{ id: "inv-1", invoiceNumber: "INV-2019-001", issueDate: "2019-04-05", dueDate: "2019-05-05", taxRate: 18, discount: 0, totalBilled: 8850, status: "Sent" }],
  matterBrief: { summary: "Partition of the family house", currentStatus: "Pleadings", activeRisks: ["Limitation"], openQuestions: [], researchSummary: "" },
});

const toastText = (app) => app.session.executeScript(`return document.querySelector(".ws-toast")?.textContent.trim() ?? ""`, []);
const toastHas = (app, text, timeoutMs = 30000) =>
  until(app, `return (document.querySelector(".ws-toast")?.textContent ?? "").includes(arguments[0])`, [text], `a notice with "${text}"`, timeoutMs);

describe("legacy matter import in the real window", () => {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-legacy-")));
  const workspace = path.join(home, "Documents", "Tessaron Workspace");
  const refused = path.join(home, "Refused Workspace");
  const fifo = path.join(home, "Fifo Workspace");
  const waiting = path.join(home, "Waiting Workspace");
  const answers = path.join(home, "dialog-answers.txt");
  const env = { XDG_DATA_HOME: path.join(home, "data"), TESSARON_TEST_DIALOG_ANSWERS: answers };
  let app;
  after(async () => {
    await app?.stop();
  });

  const query = async (workspacePath, q) => {
    const answer = await app.invoke("execute_repository_query", { workspacePath, envelope: { version: 1, query: q } });
    assert.equal(answer.ok, true, JSON.stringify(answer));
    return answer.value;
  };

  async function openFolder(folder) {
    await setView(app, "overview");
    answerDialogs(answers, folder);
    await pressItem(app, "File");
    await pressItem(app, "Open Case Folder...");
    await until(app, `return localStorage.getItem("ombra_active_workspace_path_v1") === arguments[0]`, [folder], `the workspace ${folder}`);
  }

  it("opens the earlier edition's matter with its lists, names the left-out entry and keeps a verified backup", async () => {
    mkdirSync(path.join(workspace, "evidence"), { recursive: true });
    const pdf = path.join(workspace, "evidence", "plaint.pdf");
    writePdf(pdf, [textPage(1)]);
    const source = Buffer.from(JSON.stringify(legacyMatter(statSync(pdf).size), null, 2));
    writeFileSync(path.join(workspace, "matter.json"), source);
    answerDialogs(answers);

    app = await startApp({ home, env });
    await enterWorkstationOffline(app);
    await toastHas(app, "Left out 1 record the workstation cannot hold: chronology #2 (chrono-2) without date.");
    const backup = path.join(".tessaron", "legacy-import", `matter-${sha256(source)}.json`);
    assert.ok((await toastText(app)).includes(`The whole file is kept in ${backup}.`), await toastText(app));
    await until(app, `return document.querySelector(".ov-title")?.textContent === arguments[0]`, [NAME], "the imported matter's overview");
    await inBothThemes(app, (theme) => app.screenshot(`legacy-import-overview-${theme}.png`));

    assert.equal(existsSync(path.join(workspace, "matter.json")), false);
    assert.deepEqual(readFileSync(path.join(workspace, backup)), source);
    const [matter] = (await query(workspace, { type: "matterList" })).items;
    assert.equal(matter.id, "matter-rao-2019");
    assert.equal(matter.court, "Delhi High Court");

    await setView(app, "evidence");
    await bodyHas(app, "Plaint filed before the Delhi High Court");
    await bodyHas(app, "Written statement filed by the defendant");
    assert.equal(await app.session.executeScript(`return document.body.innerText.includes("Mediation attempted")`, []), false);
    await inBothThemes(app, (theme) => app.screenshot(`legacy-import-chronology-${theme}.png`));

    await setView(app, "billing");
    await bodyHas(app, "Drafting the plaint");
    await bodyHas(app, "INV-2019-001");
    await inBothThemes(app, (theme) => app.screenshot(`legacy-import-billing-${theme}.png`));

    // The imported PDF was adopted into custody by the start-up's recovery: its version now has the file's hash, and
    // the overview lists the document.
    await setView(app, "overview");
    await until(app, `return document.querySelector(".ov-title")?.textContent === arguments[0]`, [NAME], "the overview again");
    await bodyHas(app, "plaint.pdf");
    const pdfHash = sha256(readFileSync(pdf));
    let adopted = null;
    for (const deadline = Date.now() + 30000; !adopted && Date.now() < deadline; await sleep(200)) {
      const versions = await app.invoke("list_document_versions", { input: { workspacePath: workspace, documentId: "doc-plaint" } });
      assert.equal(versions.ok, true, JSON.stringify(versions));
      adopted = versions.value[0]?.sourceHash ?? null;
    }
    assert.equal(adopted, pdfHash);
  });

  it("refuses a matter.json whose party contact is too large, naming parties #1, and writes nothing", async () => {
    mkdirSync(refused);
    const matter = { id: "matter-big", name: "Too big", parties: [{ id: "party-1", name: "A", role: "Other", contactInfo: "x".repeat(100_001) }] };
    const bytes = Buffer.from(JSON.stringify(matter));
    writeFileSync(path.join(refused, "matter.json"), bytes);
    await openFolder(refused);
    await toastHas(
      app,
      "The matter in matter.json could not be imported: party.contactInfo is too large (parties #1, party-1). matter.json is kept and the import is tried again at the next start.",
    );
    await bodyHas(app, "No Case Files Loaded");
    await inBothThemes(app, (theme) => app.screenshot(`legacy-import-refused-${theme}.png`));
    assert.deepEqual(readFileSync(path.join(refused, "matter.json")), bytes);
    assert.deepEqual((await query(refused, { type: "matterList" })).items, []);

    await createMatterByWizard(app, "Rao follow-up");
    assert.deepEqual((await query(refused, { type: "matterList" })).items.map((m) => m.name), ["Rao follow-up"]);
  });

  it("names a matter.json beside the workspace's own matter at the next open and imports it when asked", async () => {
    mkdirSync(waiting);
    await openFolder(waiting);
    await createMatterByWizard(app, "Own matter");
    writeFileSync(path.join(waiting, "matter.json"), JSON.stringify({ id: "matter-late", name: "Late arrival" }));
    await openFolder(workspace);
    await openFolder(waiting);
    const banner = "This case folder still holds matter.json from the earlier edition; its matter has not been imported.";
    await until(app, `return document.querySelector(".ws-legacy-banner")?.textContent.includes(arguments[0]) ?? false`, [banner], "the banner");
    assert.deepEqual((await query(waiting, { type: "matterList" })).items.map((m) => m.name), ["Own matter"]);
    await inBothThemes(app, (theme) => app.screenshot(`legacy-import-waiting-${theme}.png`));

    await press(app, "Import matter.json", ".ws-legacy-banner");
    await toastHas(app, 'Imported "Late arrival" from matter.json.');
    await until(app, `return document.querySelector(".ws-legacy-banner") === null`, [], "the banner gone");
    assert.deepEqual((await query(waiting, { type: "matterList" })).items.map((m) => m.name).sort(), ["Late arrival", "Own matter"]);
    assert.equal(existsSync(path.join(waiting, "matter.json")), false);
  });

  it("does not stall on a FIFO named matter.json", async () => {
    mkdirSync(fifo);
    execFileSync("mkfifo", [path.join(fifo, "matter.json")]);
    const started = Date.now();
    await openFolder(fifo);
    await toastHas(app, "could not be imported: Legacy matter must be a non-symlink file no larger than 10 MiB.", 10000);
    await bodyHas(app, "No Case Files Loaded");
    assert.ok(Date.now() - started < 10000);
    // The window still answers: the wizard opens and makes a matter in the FIFO's workspace.
    await createMatterByWizard(app, "After the FIFO");
  });
});
