// The research view and the case knowledge graph in the real window: citations with their suggested mappings and
// research notes added in the views, a node and a link from a document to a citation drawn in the graph and shown
// again after a restart, the graph's cards reached by Tab and chosen by Enter; each view photographed with
// records and empty, in the light and the dark theme (build/screenshots/research-graph/).
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, realpathSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, describe, it } from "node:test";
import { pageImage, screenshotsDir, startApp } from "../lib/app.mjs";
import { bodyHas, fill, press, textsOf, until } from "../lib/page.mjs";
import { enterWorkstationOffline } from "../lib/startup.mjs";
import { createMatterByWizard, enterDefaultWorkspace, inBothThemes, setView, switchTo } from "../lib/views.mjs";

const shotsDir = path.join(screenshotsDir, "research-graph");
const MATTER = "Sharma v State";

async function shots(app, name) {
  mkdirSync(shotsDir, { recursive: true });
  await inBothThemes(app, async (theme) => {
    writeFileSync(path.join(shotsDir, `${name}-${theme}.png`), Buffer.from(await pageImage(app.session), "base64"));
  });
}

const keys = (app, ...values) =>
  app.session.performActions([{ type: "key", id: "keyboard", actions: values.flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]) }]);
const TAB = "\uE004";
const ENTER = "\uE007";

const query = async (app, workspacePath, type, matterId) => {
  const answer = await app.invoke("execute_repository_query", { workspacePath, envelope: { version: 1, query: { type, matterId } } });
  assert.equal(answer.ok, true, JSON.stringify(answer));
  return answer.value;
};

const card = (id) => `[data-node="${id}"]`;
const cardShown = (app, id) => until(app, `return !!document.querySelector(arguments[0])`, [card(id)], `the graph card ${id}`);
// The ids of the edges drawn: the selected node's each on its own, the others listed by their relation's drawing.
const DRAWN_EDGES = `[...document.querySelectorAll("[data-edge]")].map((e) => e.getAttribute("data-edge"))
  .concat([...document.querySelectorAll("[data-edges]")].flatMap((set) => set.getAttribute("data-edges").split(" ")))`;

async function addCitation(app, section, act) {
  if (!(await app.session.executeScript(`return !!document.querySelector('form[aria-label="Add citation"]')`, []))) await press(app, "+ Add Cite");
  await fill(app, 'form[aria-label="Add citation"] input[required]', section);
  await fill(app, 'form[aria-label="Add citation"] select', act);
  await press(app, "Add Unverified Citation");
  await until(app, `return !document.querySelector('form[aria-label="Add citation"]')`, [], `the citation ${section} stored`);
}

async function addNote(app, content, source) {
  await fill(app, 'form[aria-label="Add research note"] textarea', content);
  await fill(app, 'form[aria-label="Add research note"] input', source);
  await press(app, "Add Note");
  await until(app, `return document.querySelector('[aria-label="Research notes"]')?.textContent.includes(arguments[0])`, [content], `the note "${content}"`);
}

describe("research and graph views in the real window", () => {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-research-graph-")));
  const env = { XDG_DATA_HOME: path.join(home, "data") };
  let app;
  let workspacePath;
  const ids = {};
  after(async () => {
    await app?.stop();
  });

  it("records citations and notes, draws a node and a document–citation link, and photographs each view", async () => {
    app = await startApp({ home, env });
    workspacePath = await enterDefaultWorkspace(app);

    // No matter yet: the graph's empty state.
    await setView(app, "graph");
    await bodyHas(app, "No entities mapped yet");
    await shots(app, "graph-empty");

    await setView(app, "overview");
    await createMatterByWizard(app, MATTER);
    const matters = await app.invoke("execute_repository_query", { workspacePath, envelope: { version: 1, query: { type: "matterList" } } });
    ids.matter = matters.value.items.find((m) => m.name === MATTER).id;

    await setView(app, "research");
    await bodyHas(app, "No citations recorded. Add statutory sections manually to this matter.");
    await bodyHas(app, "No research notes yet.");
    await shots(app, "research-empty");

    // A document of the matter, imported from the workspace folder; the explorer's switch reloads its lists.
    mkdirSync(workspacePath, { recursive: true });
    const source = path.join(workspacePath, "FIR 221 of 2026.txt");
    writeFileSync(source, "First information report 221 of 2026, Saket police station.");
    const before = await query(app, workspacePath, "matterGet", ids.matter);
    const imported = await app.invoke("import_document", { input: { workspacePath, matterId: ids.matter, sourcePath: source, expectedRevision: before.revision } });
    assert.equal(imported.ok, true, JSON.stringify(imported));
    ids.document = imported.value.documentId;
    await setView(app, "overview");
    await switchTo(app, MATTER);

    await setView(app, "research");
    await addCitation(app, "420", "IPC");
    await addCitation(app, "436", "CrPC");
    await addCitation(app, "Article 21", "Constitution");
    await bodyHas(app, "Citation added as unverified until checked against an authoritative source");
    assert.deepEqual(await textsOf(app, '[aria-label="Citations"] .rs-badge'), ["Mapping suggested", "Mapping suggested", "Unverified"]);
    await press(app, "S. 420Indian Penal CodeMapping suggested");
    await bodyHas(app, "Cheating and dishonestly inducing delivery of property.");
    await addNote(app, "Bail is the rule and jail the exception; custody is not needed for a cheating offence.", "Sanjay Chandra v. CBI (2012) 1 SCC 40");
    await addNote(app, "Check whether the complaint discloses dishonest intention at the inception.", "");
    await shots(app, "research-data");
    const citations = await query(app, workspacePath, "citationList", ids.matter);
    assert.deepEqual(
      // Listed by creation time, then id: the three share a second.
      citations.items.map((c) => [c.section, c.act, c.status, c.equivalent]).sort(([a], [b]) => a.localeCompare(b)),
      [
        ["S. 420", "Indian Penal Code", "mapping-suggested", "S. 318(4) BNS"],
        ["S. 436", "Code of Criminal Procedure", "mapping-suggested", "S. 478 BNSS"],
        ["S. Article 21", "Constitution of India", "unverified", ""],
      ],
    );
    ids.citation = citations.items.find((c) => c.section === "S. 420").id;

    // The graph: the matter, its document and its three citations; cards by Tab, Enter chooses.
    await setView(app, "graph");
    const fileNode = `dyn-file-${ids.document}`;
    const citeNode = `dyn-cite-${ids.citation}`;
    await cardShown(app, fileNode);
    await app.session.executeScript(`document.querySelector(arguments[0]).focus()`, [card(ids.matter)]);
    await keys(app, TAB);
    assert.equal(await app.session.executeScript(`return document.activeElement.getAttribute("data-node")`, []), fileNode);
    await keys(app, ENTER);
    await until(app, `return document.querySelector(arguments[0])?.getAttribute("aria-pressed") === "true"`, [card(fileNode)], "the document card chosen");
    await until(app, `return document.querySelector('[aria-label="Node inspector"] h3')?.textContent === "FIR 221 of 2026.txt"`, [], "the inspector of the document");

    await press(app, "+ Add Entity Node");
    await fill(app, 'form[aria-label="Create Entity Node"] input[required]', "PW-3 Statement");
    await fill(app, 'form[aria-label="Create Entity Node"] select', "witness");
    await fill(app, 'form[aria-label="Create Entity Node"] label:nth-of-type(3) input', "Saw the accused at the gate");
    await press(app, "Save to Graph");
    await bodyHas(app, 'Entity "PW-3 Statement" added to graph');

    await press(app, "+ Add Connection Link");
    await fill(app, 'form[aria-label="Create Connection Link"] label:nth-of-type(1) select', fileNode);
    await fill(app, 'form[aria-label="Create Connection Link"] label:nth-of-type(2) select', citeNode);
    await fill(app, 'form[aria-label="Create Connection Link"] label:nth-of-type(3) select', "CORROBORATES");
    await press(app, "Link Entities");
    await bodyHas(app, 'Linked "FIR 221 of 2026.txt" to "S. 420 Indian Penal Code"');
    await until(app, `return ${DRAWN_EDGES}.some((id) => id.startsWith("edge-"))`, [], "the new link drawn");
    await app.session.executeScript(`document.querySelector(arguments[0]).focus()`, [card(fileNode)]);
    await keys(app, ENTER);
    await shots(app, "graph-data");

    const stored = await query(app, workspacePath, "manualGraphList", ids.matter);
    assert.deepEqual(stored.nodes.map((n) => [n.id.replace(/\d{13}-[0-9a-f]{8}$/, "ms-hex"), n.nodeType, n.label]), [["node-ms-hex", "witness", "PW-3 Statement"]]);
    assert.deepEqual(stored.edges.map((e) => [e.sourceNodeId, e.targetNodeId, e.relationshipType, e.label]), [[fileNode, citeNode, "CORROBORATES", "Corroborating Link"]]);
    await new Promise((r) => setTimeout(r, 300));
    await app.stop();
    app = undefined;
  });

  it("shows the document–citation link, the node, the citations and the notes after a restart", async () => {
    app = await startApp({ home, env });
    await enterWorkstationOffline(app);
    await switchTo(app, MATTER);
    await setView(app, "graph");
    const fileNode = `dyn-file-${ids.document}`;
    await cardShown(app, fileNode);
    await until(app, `return [...document.querySelectorAll("[data-node]")].some((n) => n.getAttribute("aria-label") === "PW-3 Statement (witness)")`, [], "the stored node");
    await app.session.executeScript(`document.querySelector(arguments[0]).focus()`, [card(fileNode)]);
    await keys(app, ENTER);
    await until(
      app,
      `return [...document.querySelectorAll('[aria-label="Node inspector"] li')].map((li) => li.textContent).join("|")`,
      [],
      "the document's relations",
    ).then((relations) => assert.equal(relations, "REFERENCES Sharma v State|CORROBORATES S. 420 Indian Penal Code"));
    await setView(app, "research");
    await until(app, `return document.querySelectorAll('[aria-label="Citations"] li').length === 3 && document.querySelectorAll('[aria-label="Research notes"] li').length === 2`, [], "the citations and notes");
    // Notes stored within one second are listed by id, so only the set is fixed.
    assert.deepEqual((await textsOf(app, '[aria-label="Research notes"] .rs-source')).sort(), ["Manual Note", "Sanjay Chandra v. CBI (2012) 1 SCC 40"]);
  });
});
