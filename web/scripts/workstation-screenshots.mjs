// Screenshots of the workstation shell in both themes, taken from the built page (run `npm run build:test`
// first): no case files, a view's loading placeholder, a matter, the new-matter wizard (driven by keyboard),
// the narrow layout, the copilot drawer and the failure panel of a workspace whose records cannot be read. The
// page runs against a stand-in host with an in-memory repository; console errors fail the run.
// Usage: node scripts/workstation-screenshots.mjs [output folder]   (needs /usr/bin/chromium)
import { mkdir } from "node:fs/promises";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { preview } from "vite";
import { chromium } from "playwright-core";

const web = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const output = resolve(process.argv[2] ?? resolve(web, "../build/screenshots/workstation"));

// The stand-in host, run in the page before its scripts. `matters` seeds the repository.
function fakeHost({ theme, matters, failQueries }) {
  localStorage.setItem("ombra_theme", theme);
  localStorage.setItem("tessaron_local_mode", "true");
  sessionStorage.setItem("ombra_update_checked", "true");
  const root = "/home/demo/Documents/Tessaron Workspace";
  const files = ["Sharma v. State of Delhi - Bail Application.pdf", "FIR 221 of 2026.pdf", "Client notes.docx", "Hearing schedule.xlsx"];
  const entries = files.map((name, i) => ({
    path: `${root}/${name}`, name, extension: name.split(".").pop(), size: 20480 * (i + 1), is_dir: false,
    modified: "2026-12-01T10:00:00Z", fingerprint: `f${i}`, depth: 1,
  }));
  const revisions = { workspace: 0 };
  const state = { matters: [], documents: [] };
  // The working records of the matters; dates are days from today, written "YYYY-MM-DD" in the page's zone.
  const records = { chronology: [], citations: [], deadlines: [], researchNotes: [], tasks: [], graphNodes: [], graphEdges: [] };
  const day = (offset) => {
    const d = new Date();
    d.setDate(d.getDate() + offset);
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  };
  const lists = { chronologyList: "chronology", citationList: "citations", deadlineList: "deadlines", researchNoteList: "researchNotes", taskList: "tasks" };
  let counter = 0;
  for (const m of matters) {
    const matterId = m.matter.id;
    for (const e of m.chronology ?? []) records.chronology.push({ documentId: null, sourceReference: "", createdAt: "2026-12-01 10:00:00", ...e, matterId });
    for (const c of m.citations ?? []) records.citations.push({ legalPropositionId: null, documentId: null, sourceSnapshotId: null, equivalent: "", changeNote: "", sourceReference: "", createdAt: "2026-12-01 10:00:00", ...c, matterId });
    for (const d of m.deadlines ?? []) records.deadlines.push({ notified: false, type: "hearing", ...d, date: typeof d.offset === "number" ? day(d.offset) : d.date, matterId });
    for (const t of m.tasks ?? []) records.tasks.push({ description: "", isActive: false, ...t, matterId });
    for (const n of m.notes ?? []) records.researchNotes.push({ citationsJson: [], createdAt: "2026-12-01 10:00:00", ...n, matterId });
    for (const n of m.graphNodes ?? []) records.graphNodes.push({ summary: "", details: "", ...n, matterId });
    for (const e of m.graphEdges ?? []) records.graphEdges.push({ label: "", ...e, matterId });
    state.matters.push({ clientId: null, court: "", caseNumber: "", outcome: "None", opposingCounsel: "", judgeNotes: "", createdAt: "2026-12-01 10:00:00", updatedAt: "2026-12-01 10:00:00", ...m.matter });
    revisions[`matter:${m.matter.id}`] = m.documents.length;
    for (const name of m.documents) state.documents.push({ id: `document:${++counter}`, matterId: m.matter.id, currentVersionId: `document-version:${counter}`, name, kind: "source", createdAt: "2026-12-01 10:00:00", fingerprint: null });
    revisions.workspace += 1;
  }
  const never = new Promise(() => {});
  const item = (m) => ({ ...m, workspaceId: "ws-demo", revision: revisions[`matter:${m.id}`] ?? 0 });
  const answers = {
    "plugin:updater|check": () => never,
    secure_auth_get: () => null,
    allow_workspace_path: ({ path }) => path,
    get_default_workspace: () => root,
    scan_directory_paginated: ({ path }) => ({ root: path, entries, total_files: entries.length, total_dirs: 0, total_size: 1, cursor: 0, next_cursor: null, has_more: false, scan_duration_ms: 3 }),
    initialize_database: () => "Database initialized successfully",
    "plugin:dialog|open": () => root,
    list_document_reviews: ({ input }) =>
      input.matterId === "matter-sharma" && matters.some((m) => m.reviews)
        ? [{ documentVersionId: "document-version:2", documentId: "document:2", documentName: "FIR 221 of 2026.pdf", reason: "scanned_image_no_text", status: "open", createdAt: "2026-12-01 10:00:00", resolvedAt: null }]
        : [],
    execute_repository_query: ({ envelope }) => {
      if (failQueries) throw { code: "PERSISTENCE_ERROR", message: "The local repository operation failed" };
      const q = envelope.query;
      if (q.type === "workspaceIdentity") return { revision: revisions.workspace, data: { id: "ws-demo" } };
      if (q.type === "matterList") return { revision: revisions.workspace, items: state.matters.map(item) };
      if (q.type === "matterGet") return { revision: revisions[`matter:${q.matterId}`], data: item(state.matters.find((m) => m.id === q.matterId)) };
      if (q.type === "documentList") return { revision: revisions[`matter:${q.matterId}`] ?? 0, items: state.documents.filter((d) => d.matterId === q.matterId) };
      if (q.type === "settingList") return { revision: revisions.workspace, items: [] };
      if (q.type === "manualGraphList") return { revision: revisions[`matter:${q.matterId}`] ?? 0, nodes: records.graphNodes.filter((r) => r.matterId === q.matterId), edges: records.graphEdges.filter((r) => r.matterId === q.matterId) };
      if (lists[q.type]) {
        const items = records[lists[q.type]].filter((r) => r.matterId === q.matterId);
        if (q.type === "chronologyList" || q.type === "deadlineList") items.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
        return { revision: revisions[`matter:${q.matterId}`] ?? 0, items };
      }
      throw `unknown query ${q.type}`;
    },
    execute_repository_command: ({ envelope }) => {
      const p = envelope.payload;
      const scope = envelope.scope.scopeType === "workspace" ? "workspace" : `matter:${envelope.scope.scopeId}`;
      if (revisions[scope] !== envelope.expectedRevision) throw { code: "REVISION_CONFLICT", current_revision: revisions[scope] };
      revisions[scope] += 1;
      const kinds = { chronology: "chronology", citation: "citations", deadline: "deadlines", researchNote: "researchNotes" };
      const kind = kinds[p.type.replace(/(Add|Update|Remove)$/, "")];
      if (kind) {
        const { type, deadlineType, ...row } = p;
        if (deadlineType) row.type = deadlineType;
        records[kind] = records[kind].filter((r) => r.id !== p.id);
        if (!type.endsWith("Remove")) records[kind].push(row);
      }
      if (p.type === "workflowReplace") records.tasks = [...records.tasks.filter((t) => t.matterId !== p.matterId), ...p.tasks.map((t) => ({ ...t, matterId: p.matterId }))];
      if (p.type === "taskSetStatus") records.tasks.find((t) => t.id === p.id).status = p.status;
      if (p.type === "taskSetActive") for (const t of records.tasks) if (t.matterId === p.matterId) t.isActive = t.id === p.taskId;
      if (p.type === "matterCreate") {
        state.matters.unshift({ clientId: null, court: "", caseNumber: "", outcome: "None", opposingCounsel: "", judgeNotes: "", createdAt: "2026-12-15 10:00:00", updatedAt: "2026-12-15 10:00:00", id: p.id, name: p.name, clientName: p.clientName, category: p.category, status: p.status });
        revisions[`matter:${p.id}`] = 0;
      }
      return { commandId: envelope.commandId, revision: revisions[scope], event: { eventId: `event:${++counter}`, eventVersion: 1, eventType: "x", entityType: envelope.entity.entityType, entityId: envelope.entity.entityId }, data: { id: p.id } };
    },
    // The sidebar's search, the preview and the settings drawer.
    search_document_spans: ({ input }) =>
      /bail/i.test(input.query)
        ? [
            { documentId: "document:1", documentVersionId: "document-version:1", page: 3, paragraph: 7, sourceHash: "sha256:x", snippet: "...the applicant is entitled to bail as the investigation is complete..." },
            { documentId: "document:2", documentVersionId: "document-version:2", page: 1, paragraph: null, sourceHash: "sha256:y", snippet: "...no objection to bail recorded..." },
          ]
        : [],
    get_document_preview: () => ({
      sourceHash: "9f2c4e1a7b3d5c6e8f0a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f6a",
      text: "IN THE COURT OF SESSIONS, SAKET, NEW DELHI\n\nBail Application No. 1402 of 2026\n\n1. The applicant was arrested on 4 November 2026 in FIR 221 of 2026.\n2. The investigation is complete and the charge sheet is due; the applicant is entitled to bail as the investigation is complete.\n3. The applicant has deep roots in the community and undertakes to appear on every date.",
    }),
    get_workspace_encryption_status: () => ({ encrypted: true, keyAvailable: true, unlockable: true, recoveryRequired: false }),
    get_backup_schedule: () => ({ enabled: true, intervalHours: 24, lastStartedAt: null, lastCompletedAt: null, lastStatus: null, lastError: null, nextDueAt: "2026-12-16 09:00:00", due: false }),
    check_database_integrity: () => ({ healthy: true, quickCheck: "ok", foreignKeyViolations: [], migrationCount: 14, latestMigration: 14, tableCount: 30 }),
    validate_document_consistency: () => ({ healthy: true, problems: [] }),
    import_document: ({ input }) => {
      const key = `matter:${input.matterId}`;
      revisions[key] += 1;
      const name = input.sourcePath.split("/").pop();
      state.documents.push({ id: `document:${++counter}`, matterId: input.matterId, currentVersionId: `v${counter}`, name, kind: "source", createdAt: "2026-12-15 10:00:00", fingerprint: null });
      return { documentId: `document:${counter}`, documentVersionId: `v${counter}`, sourceHash: "h", custodyPath: "c", revision: revisions[key], duplicate: false, jobId: null };
    },
  };
  window.webkit = {
    messageHandlers: {
      ipc: {
        // The page sends each call as JSON text (a long one in pieces) and reads the answer as JSON text.
        postMessage: async (message) => {
          const { cmd, args } = JSON.parse(typeof message === "string" ? message : message.join(""));
          let envelope;
          try {
            const answer = answers[cmd];
            if (!answer) throw `Command ${cmd} not found`;
            envelope = { ok: true, value: await answer(args ?? {}) };
          } catch (error) {
            envelope = { ok: false, error };
          }
          return JSON.stringify(envelope);
        },
      },
    },
  };
}

const SHARMA = {
  matter: { id: "matter-sharma", name: "Sharma v. State of Delhi", clientName: "Rohit Sharma", category: "Criminal", status: "Active" },
  documents: ["Sharma v. State of Delhi - Bail Application.pdf", "FIR 221 of 2026.pdf"],
};
// The same matter with its working records, for the matter panels.
const SHARMA_RECORDS = {
  ...SHARMA,
  reviews: true,
  chronology: [
    { id: "chrono-1", date: "2026-11-02", event: "FIR 221 of 2026 registered at Saket police station", sourceReference: "FIR pg. 1" },
    { id: "chrono-2", date: "2026-11-04", event: "Accused arrested and produced before the magistrate", sourceReference: "Arrest memo" },
    { id: "chrono-3", date: "2026-11-20", event: "Bail application filed; clash of timings in the arrest memo", sourceReference: "" },
    { id: "chrono-4", date: "", event: "Witness statement under section 180 BNSS", sourceReference: "Case diary" },
  ],
  citations: [
    { id: "cite-1", section: "420", act: "IPC", status: "active", equivalent: "" },
    { id: "cite-2", section: "480", act: "BNSS", status: "verified", equivalent: "" },
    { id: "cite-3", section: "S. 420", act: "Indian Penal Code", status: "mapping-suggested", equivalent: "S. 318(4) BNS", changeNote: "Cheating and dishonestly inducing delivery of property.", sourceReference: "FIR 221 of 2026, pg. 2" },
  ],
  notes: [
    { id: "note-1", content: "Bail is the rule and jail the exception; custody is not needed for a cheating offence.", source: "Sanjay Chandra v. CBI (2012) 1 SCC 40" },
    { id: "note-2", content: "Check whether the complaint discloses dishonest intention at the inception.", source: "Manual Note" },
  ],
  graphNodes: [
    { id: "node-1", nodeType: "witness", label: "PW-3 Statement", summary: "Saw the accused at the gate", x: 560, y: 120 },
    { id: "node-2", nodeType: "party", label: "Rohit Sharma (Accused)", summary: "Applicant", x: 250, y: 130 },
  ],
  graphEdges: [
    { id: "edge-1", sourceNodeId: "dyn-file-document:2", targetNodeId: "dyn-cite-cite-3", relationshipType: "CORROBORATES", label: "Corroborating Link" },
    { id: "edge-2", sourceNodeId: "node-1", targetNodeId: "dyn-chrono-chrono-3", relationshipType: "CONTRADICTS", label: "Contradictory Link" },
  ],
  deadlines: [
    { id: "dl-1", label: "Bail hearing before the Sessions Court", offset: 1, type: "hearing" },
    { id: "dl-2", label: "Reply to prosecution objections", offset: 5, type: "filing" },
    { id: "dl-3", label: "Charge sheet due", offset: 18, type: "limitation" },
    { id: "dl-4", label: "Appeal window", offset: 40, type: "other" },
    { id: "dl-5", label: "Last adjournment", offset: -3, type: "hearing" },
  ],
  tasks: [
    { id: "crim-1:matter-sharma", phase: "Pre-Trial Analysis", title: "Analyze FIR for statutory loopholes", description: "Analyze the allegations, sections cited, and check for discrepancies.", status: "completed", isActive: false },
    { id: "crim-2:matter-sharma", phase: "Pre-Trial Analysis", title: "Extract incident chronology", description: "Compile a complete timeline of dates from FIR and arrest orders.", status: "in-progress", isActive: true },
    { id: "crim-3:matter-sharma", phase: "Bail Stage", title: "Draft Regular Bail Application (u/s 480 BNSS)", description: "Draft regular bail application citing lack of custodial necessity.", status: "pending", isActive: false },
  ],
};
const MEHTA = {
  matter: { id: "matter-mehta", name: "Mehta Textiles v. Orion Exports", clientName: "Mehta Textiles Pvt. Ltd.", category: "Commercial", status: "Pending" },
  documents: [],
};

const server = await preview({ root: web, logLevel: "error", preview: { port: 4178, strictPort: false } });
const base = server.resolvedUrls.local[0];
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--no-first-run"],
});
const errors = [];
const shell = (page) => page.locator(".ws-root").waitFor();

async function shot(name, { theme, width = 1400, height = 900, matters = [], failQueries = false, holdLaterModules = false, act }) {
  const page = await browser.newPage({ viewport: { width, height } });
  page.on("console", (m) => m.type() === "error" && errors.push(`${name}-${theme}: ${m.text()}`));
  page.on("pageerror", (e) => errors.push(`${name}-${theme}: ${e.message}`));
  if (holdLaterModules) {
    // The chunks of the later modules and of the overview never arrive, so every view stays on its placeholder.
    await page.route("**/assets/*.js", async (route) => {
      const response = await route.fetch();
      const body = await response.text();
      if (body.includes("comes in a later version") || body.includes("Hearing Readiness")) return;
      await route.fulfill({ response, body });
    });
  }
  await page.addInitScript(fakeHost, { theme, matters, failQueries });
  await page.goto(base);
  await shell(page);
  await act(page);
  await page.waitForTimeout(400);
  const file = resolve(output, `${name}-${theme}.png`);
  await page.screenshot({ path: file });
  await page.close();
  return file;
}

try {
  await mkdir(output, { recursive: true });
  for (const theme of ["light", "dark"]) {
    await shot("no-case-files", { theme, act: (p) => p.getByRole("heading", { name: "No Case Files Loaded" }).waitFor() });
    await shot("view-loading", {
      theme,
      matters: [SHARMA],
      holdLaterModules: true,
      act: (p) => p.getByText("Loading overview...").waitFor(),
    });
    await shot("matter", {
      theme,
      matters: [SHARMA, MEHTA],
      act: async (p) => {
        await p.getByRole("heading", { name: "Sharma v. State of Delhi" }).waitFor();
        await p.getByText("2 files").first().waitFor();
      },
    });
    await shot("wizard", {
      theme,
      matters: [SHARMA],
      act: async (p) => {
        await p.getByRole("heading", { name: "Sharma v. State of Delhi" }).waitFor();
        // Keyboard only: File, "New Case Matter...", then fill in the wizard over the name it offers.
        await p.getByRole("menuitem", { name: "File" }).focus();
        await p.keyboard.press("ArrowDown");
        await p.keyboard.press("Enter");
        await p.getByRole("dialog", { name: "New Matter" }).waitFor();
        await p.keyboard.press("Control+A");
        await p.keyboard.type("Kapoor Estate Partition");
        await p.keyboard.press("Tab");
        await p.keyboard.type("Anita Kapoor");
        await p.keyboard.press("Tab");
        await p.keyboard.type("Civil");
        await p.keyboard.press("Tab");
        await p.keyboard.press("Tab");
        await p.keyboard.press("Tab");
        await p.keyboard.press("Space");
        await p.keyboard.press("Tab");
        await p.keyboard.press("Space");
      },
    });
    await shot("narrow", {
      theme,
      width: 700,
      matters: [SHARMA, MEHTA],
      act: async (p) => {
        await p.getByRole("button", { name: "Close explorer sidebar" }).waitFor();
        await p.getByText("Mehta Textiles v. Orion Exports").first().waitFor();
      },
    });
    await shot("drawer", {
      theme,
      width: 850,
      matters: [SHARMA],
      act: async (p) => {
        await p.getByRole("heading", { name: "Sharma v. State of Delhi" }).waitFor();
        await p.getByRole("button", { name: "Toggle Copilot" }).focus();
        await p.keyboard.press("Enter");
        await p.getByRole("complementary", { name: "Copilot" }).waitFor();
      },
    });
    // The matter panels, with records and empty (Mehta has none), each reached through the shell's view event.
    const view = (key, ready) => async (p) => {
      await p.evaluate((detail) => window.dispatchEvent(new CustomEvent("ombra-set-view", { detail })), key);
      await p.getByText(ready).first().waitFor();
    };
    await shot("overview-data", { theme, height: 1400, matters: [SHARMA_RECORDS], act: view("overview", "Matter Health Audit Log") });
    await shot("overview-empty", { theme, height: 1200, matters: [MEHTA], act: view("overview", "Select Case Workflow") });
    await shot("chronology-data", { theme, matters: [SHARMA_RECORDS], act: view("evidence", "Integrity Anomaly") });
    await shot("chronology-empty", { theme, matters: [MEHTA], act: view("evidence", "No timeline events yet") });
    await shot("calendar-data", {
      theme,
      matters: [SHARMA_RECORDS],
      act: async (p) => {
        await view("calendar", "Bail hearing before the Sessions Court")(p);
        await p.getByRole("button", { name: "Calendar", exact: true }).last().click();
        await p.getByRole("button", { name: "Next month" }).waitFor();
      },
    });
    await shot("calendar-empty", { theme, matters: [MEHTA], act: view("calendar", "No hearings or deadlines scheduled") });
    await shot("research-data", {
      theme,
      matters: [SHARMA_RECORDS],
      act: async (p) => {
        await view("research", "Sanjay Chandra v. CBI (2012) 1 SCC 40")(p);
        await p.getByRole("button", { name: /^S\. 420/ }).click();
      },
    });
    await shot("research-empty", { theme, matters: [MEHTA], act: view("research", "No research notes yet.") });
    await shot("graph-data", {
      theme,
      matters: [SHARMA_RECORDS],
      act: async (p) => {
        await view("graph", "Connection Rules")(p);
        await p.getByRole("button", { name: "PW-3 Statement (witness)" }).waitFor();
        await p.getByRole("button", { name: "FIR 221 of 2026.pdf (document)" }).focus();
        await p.keyboard.press("Enter");
      },
    });
    await shot("graph-empty", { theme, act: view("graph", "No entities mapped yet") });
    // The sidebar, the recents view, the preview and the settings drawer.
    const settings = (tab, ready) => async (p) => {
      await p.getByRole("heading", { name: "Sharma v. State of Delhi" }).waitFor();
      await p.getByRole("button", { name: "Workstation settings", exact: true }).click();
      await p.getByRole("tab", { name: tab }).click();
      await p.getByText(ready).first().waitFor();
    };
    await shot("explorer", {
      theme,
      matters: [SHARMA, MEHTA],
      act: async (p) => {
        await p.getByRole("button", { name: /^Files \(/ }).click();
        await p.getByRole("tree", { name: "Workspace files" }).getByRole("treeitem").nth(1).focus();
      },
    });
    for (const [name, query, ready] of [["search-results", "bail", "2 search results available."], ["search-empty", "writ", "No matches found."]]) {
      await shot(name, {
        theme,
        matters: [SHARMA],
        act: async (p) => {
          await p.getByRole("heading", { name: "Sharma v. State of Delhi" }).waitFor();
          await p.getByRole("navigation", { name: "Workspace activities" }).getByRole("button", { name: "Search workspace" }).click();
          await p.locator("#workspace-document-search").fill(query);
          await p.getByText(ready).last().waitFor();
        },
      });
    }
    await shot("recents", { theme, matters: [SHARMA], act: view("recents", "No document selected") });
    await shot("recents-selected", {
      theme,
      matters: [SHARMA, MEHTA],
      act: async (p) => {
        await view("recents", "No document selected")(p);
        await p.locator(".rc-card").first().click();
        await p.getByText("Bail Application No. 1402 of 2026").waitFor();
      },
    });
    await shot("preview-highlight", {
      theme,
      matters: [SHARMA, MEHTA],
      act: async (p) => {
        await p.getByRole("heading", { name: "Sharma v. State of Delhi" }).waitFor();
        await p.getByRole("navigation", { name: "Workspace activities" }).getByRole("button", { name: "Search workspace" }).click();
        await p.locator("#workspace-document-search").fill("bail as the investigation");
        await p.getByText("2 search results available.").last().waitFor();
        await p.getByRole("region", { name: "Document search results" }).getByRole("button").first().click();
        await p.locator("mark.dp-highlight").waitFor();
      },
    });
    await shot("settings-profile", { theme, matters: [SHARMA], act: settings("Profile", "Lawyer full name") });
    await shot("settings-security", { theme, matters: [SHARMA], act: settings("Local Security", "Every 24 hours.") });
    await shot("settings-diagnostics", {
      theme,
      matters: [SHARMA],
      act: async (p) => {
        await settings("Diagnostics", "Run Database Integrity Check")(p);
        await p.getByRole("button", { name: "Run Database Integrity Check" }).click();
        await p.getByText("Document custody: Healthy").waitFor();
      },
    });
    await shot("settings-passphrase-mismatch", {
      theme,
      matters: [SHARMA],
      act: async (p) => {
        await settings("Local Security", "SQLCipher database is encrypted and unlockable.")(p);
        await p.getByRole("button", { name: "Export Encrypted Recovery Key" }).click();
        const prompt = p.getByRole("dialog", { name: /recovery passphrase/ });
        await prompt.locator("input").nth(0).fill("a long passphrase");
        await prompt.locator("input").nth(1).fill("a long passphrasf");
        await p.keyboard.press("Enter");
        await p.getByRole("alert").filter({ hasText: "do not match" }).waitFor();
      },
    });
    await shot("failure", {
      theme,
      failQueries: true,
      act: (p) => p.getByRole("heading", { name: "The workspace's records could not be loaded" }).waitFor(),
    });
  }
} finally {
  await browser.close();
  await new Promise((done) => server.httpServer.close(done));
}
if (errors.length) {
  console.error(errors.join("\n"));
  process.exit(1);
}
console.log(`Screenshots in ${output}`);
