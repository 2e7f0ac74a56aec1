// The client directory and the billing panel in the real window: both views empty, 50 clients imported from a
// CSV file chosen in the import dialog's file field, and a draft invoice made from two entries, which both read
// "Billed" afterwards; each view is photographed with data and empty, in the light and the dark theme.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, realpathSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { pageImage, screenshotsDir, startApp } from "../lib/app.mjs";
import { bodyHas, fill, press, textsOf, until } from "../lib/page.mjs";
import { createMatter } from "../lib/records.mjs";
import { enterWorkstationOffline } from "../lib/startup.mjs";
import { inBothThemes, setView } from "../lib/views.mjs";

const MATTER = "Recovery Suit #12/2024";

async function shots(app, name) {
  mkdirSync(screenshotsDir, { recursive: true });
  await inBothThemes(app, async (theme) =>
    writeFileSync(path.join(screenshotsDir, `clients-billing-${name}-${theme}.png`), Buffer.from(await pageImage(app.session), "base64")),
  );
}

describe("client directory and billing panel in the real window", () => {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-clients-")));
  let app;
  let workspace;
  const query = async (q) => {
    const answer = await app.invoke("execute_repository_query", { workspacePath: workspace, envelope: { version: 1, query: q } });
    assert.equal(answer.ok, true, JSON.stringify(answer));
    return answer.value;
  };
  const command = async (scope, entity, payload) => {
    const revision = scope.scopeType === "workspace" ? (await query({ type: "workspaceIdentity" })).revision : (await query({ type: "matterGet", matterId: scope.scopeId })).revision;
    const answer = await app.invoke("execute_repository_command", {
      workspacePath: workspace,
      envelope: { commandId: `e2e-${entity.entityId}-${payload.type}`, commandVersion: 1, actor: { actorType: "local-user" }, scope, entity, expectedRevision: revision, payload },
    });
    assert.equal(answer.ok, true, JSON.stringify(answer));
  };

  before(async () => {
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data") } });
    const approved = await app.invoke("get_default_workspace", {});
    assert.equal(approved.ok, true, JSON.stringify(approved));
    workspace = approved.value;
    assert.equal((await app.invoke("initialize_database", { workspacePath: workspace })).ok, true);
    assert.equal((await createMatter(app, workspace, "m-1", MATTER)).ok, true);
  });

  // A client of the directory linked to the matter before the window reads the workspace.
  async function linkedClient() {
    const workspaceId = (await query({ type: "workspaceIdentity" })).data.id;
    const asha = { type: "clientCreate", id: "client-asha", name: "Asha Rao", email: "asha@rao.in", phone: "+91 98100 12345", company: "Rao Textiles", address: "12 Mall Road, Delhi" };
    await command({ scopeType: "workspace", scopeId: workspaceId }, { entityType: "client", entityId: "client-asha" }, asha);
    await command({ scopeType: "matter", scopeId: "m-1" }, { entityType: "matter", entityId: "m-1" }, { type: "clientLinkMatter", matterId: "m-1", clientId: "client-asha" });
  }
  after(async () => {
    await app?.stop();
  });

  it("shows both views empty", async () => {
    await enterWorkstationOffline(app);
    await until(app, `return document.querySelector(".ov-title")?.textContent === arguments[0]`, [MATTER], "the overview of the matter");
    await setView(app, "clients");
    await bodyHas(app, "No clients found.");
    await bodyHas(app, "No Client Selected");
    await shots(app, "clients-empty");
    await setView(app, "billing");
    await bodyHas(app, "No billing entries recorded.");
    await bodyHas(app, "No invoices created.");
    await shots(app, "billing-empty");
    // The next steps start from a client linked to the matter, read when the window starts again.
    await linkedClient();
    await app.stop();
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data") } });
    await enterWorkstationOffline(app);
    await until(app, `return document.querySelector(".ov-title")?.textContent === arguments[0]`, [MATTER], "the overview of the matter");
  });

  it("imports 50 clients from a CSV file chosen in the dialog", async () => {
    const lines = ["Full Name,Email ID,Mobile,Company,Address"];
    for (let i = 1; i <= 50; i += 1) lines.push(`Client ${String(i).padStart(2, "0")},client${i}@example.in,+91 98100 ${String(10000 + i)},"Firm ${i}, LLP","${i} Mall Road, Delhi"`);
    const file = path.join(home, "clients.csv");
    writeFileSync(file, `\uFEFF${lines.join("\r\n")}\r\n`);

    await setView(app, "clients");
    await press(app, "Import CSV");
    const input = await app.session.findElement("css selector", 'input[aria-label="Client CSV file"]');
    await app.session.elementSendKeys(Object.values(input)[0], file);
    await bodyHas(app, "Selected: clients.csv (50 rows detected)");
    await press(app, "Perform Import");
    await until(app, `return !document.querySelector('[role=dialog]') && document.querySelectorAll('ul[aria-label="Clients"] > li').length === 51`, [], "51 client cards", 60000).catch(async (e) => {
      const seen = await app.session.executeScript(`return [document.querySelector('[role=dialog]')?.innerText, document.querySelectorAll('ul[aria-label="Clients"] > li').length, document.querySelector('.ws-toast, [role=status]')?.innerText]`, []);
      throw new Error(`${e.message}: ${JSON.stringify(seen)}`);
    });
    const imported = (await query({ type: "clientList" })).items.filter((c) => c.id !== "client-asha");
    assert.equal(imported.length, 50);
    assert.deepEqual(imported[0], { ...imported[0], name: "Client 01", email: "client1@example.in", phone: "+91 98100 10001", company: "Firm 1, LLP", address: "1 Mall Road, Delhi" });
    assert.ok(imported.every((c) => /^client-\d{13}-[0-9a-f]{8}$/.test(c.id)), "timed client ids");
    assert.equal(new Set(imported.map((c) => c.id)).size, 50);
    // The linked client's profile: its contact links and the matter.
    await until(app, `return document.querySelector('a[href="mailto:asha@rao.in"]') && document.querySelector('a[href="tel:+919810012345"]')`, [], "the linked client's contact links");
    await bodyHas(app, "Linked Cases & Active Matters (1)");
    await shots(app, "clients-data");
  });

  it("drafts an invoice from two entries, which then both read Billed", async () => {
    await setView(app, "billing");
    const entry = async (description, quantity, rate) => {
      await fill(app, 'form[aria-label="Add billing entry"] input[placeholder="Conference, drafting or filing fee"]', description);
      await fill(app, 'form[aria-label="Add billing entry"] input[step="0.01"][min="0.01"]', quantity);
      await fill(app, 'form[aria-label="Add billing entry"] input[step="0.01"][min="0"]', rate);
      await press(app, "Add entry");
      await until(app, `return [...document.querySelectorAll('[aria-label="Billing entries"] .bl-entry-title')].some((e) => e.textContent === arguments[0])`, [description], `the entry "${description}"`);
    };
    await entry("Drafting the plaint", "1.5", "2000");
    await entry("Court fee", "1", "500");
    await bodyHas(app, "Uninvoiced subtotal: ₹3,500.00");
    await press(app, "Create draft");
    await until(app, `return [...document.querySelectorAll('[aria-label="Billing entries"] .bl-status')].map((s) => s.textContent).join() === "Billed,Billed"`, [], "both entries Billed");
    await bodyHas(app, "Uninvoiced subtotal: ₹0.00");
    await bodyHas(app, "₹4,130.00");

    const entries = await query({ type: "billingEntryList", matterId: "m-1" });
    assert.deepEqual(entries.items.map((e) => [e.description, e.totalAmount, e.status]).sort(), [["Court fee", 500, "Billed"], ["Drafting the plaint", 3000, "Billed"]]);
    const invoices = await query({ type: "invoiceList", matterId: "m-1" });
    assert.equal(invoices.items.length, 1);
    assert.match(invoices.items[0].invoiceNumber, /^INV-\d{13}-[0-9a-f]{8}$/);
    assert.deepEqual([invoices.items[0].taxRate, invoices.items[0].totalBilled, invoices.items[0].discount, invoices.items[0].status], [18, 4130, 0, "Draft"]);
    assert.deepEqual(await textsOf(app, '[aria-label="Invoices"] .bl-entry-title'), [invoices.items[0].invoiceNumber]);
    await shots(app, "billing-data");
  });
});
