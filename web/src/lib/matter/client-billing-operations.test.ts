import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { waitFor } from "@testing-library/react";
import { createFakeRepository, installFakeHost, removeFakeHost, type FakeRepository } from "../../test-support/fake-host";
import type { ErrorReport, ErrorReporter } from "../error-report";
import { createClientBillingRepository, createClientBillingService } from "./client-billing-repository";
import { createMatterController, type MatterController } from "./controller";
import { makeClockId } from "./repository";
import { createWorkstationServices, type WorkstationServices } from "./services";
import { matterStore, recordsOf, resetMatterStore } from "./store";

let repo: FakeRepository;
let services: WorkstationServices;
let controller: MatterController;
let reports: ErrorReport[];

const reporter: ErrorReporter = {
  report(input) {
    const report = { ...input, severity: "error", userMessage: input.userMessage ?? "", technicalMessage: "", context: {}, occurredAt: "" } as ErrorReport;
    reports.push(report);
    return report;
  },
};

const matter = (id: string, clientId: string | null = null) => ({
  id, name: `Matter ${id}`, clientName: clientId ? "Asha" : "", clientId, category: "Civil", status: "Active", court: "", caseNumber: "",
  outcome: "None", opposingCounsel: "", judgeNotes: "", createdAt: "2026-01-01 00:00:00", updatedAt: "2026-01-01 00:00:00",
});

beforeEach(async () => {
  reports = [];
  repo = createFakeRepository({ delayMs: 2 });
  repo.matters.push(matter("m-1", "client-a"), matter("m-2", "client-a"), matter("m-3"));
  for (const id of ["m-1", "m-2", "m-3"]) repo.revisions.set(`matter:${id}`, 4);
  repo.clients.push({ id: "client-a", name: "Asha", email: "", phone: "", company: "", address: "", createdAt: "2026-01-01 00:00:00" });
  installFakeHost((call) => repo.answer(call));
  const generation = resetMatterStore("/cases");
  services = createWorkstationServices("/cases");
  controller = createMatterController(services, { generation, reporter });
  await controller.load();
  await services.settled();
  await new Promise((r) => setTimeout(r, 20));
  repo.commands.length = 0;
});
afterEach(() => {
  controller.dispose();
  removeFakeHost();
});

const state = () => matterStore.getState();
const last = () => repo.commands[repo.commands.length - 1].envelope as Record<string, any>;
const TIMED = (prefix: string) => new RegExp(`^${prefix}-\\d{13}-[0-9a-f]{8}$`);

describe("client and billing envelopes", () => {
  it("loads the directory with the workspace and the billing lists with the matter", () => {
    expect(state()).toMatchObject({ clientsStatus: "ready", clients: [{ id: "client-a", name: "Asha" }] });
    expect(recordsOf(state(), "m-1")).toMatchObject({ loaded: true, billingEntries: [], invoices: [], billingError: null });
  });

  const workspace = { scopeType: "workspace", scopeId: "ws-uuid-1" };
  const inMatter = { scopeType: "matter", scopeId: "m-1" };
  it.each([
    ["clientCreate", (c: MatterController) => c.addClient({ name: "  Ravi  ", email: "r@x.in" }), ["address", "company", "email", "id", "name", "phone"], workspace, "client", 0],
    ["clientUpdate", (c: MatterController) => c.updateClient("client-a", { phone: "+91 98" }), ["address", "company", "email", "id", "name", "phone"], workspace, "client", 0],
    ["clientDelete", (c: MatterController) => c.deleteClient("client-a"), ["id"], workspace, "client", 0],
    ["clientLinkMatter", (c: MatterController) => c.linkClientToMatter("m-1", ""), ["clientId", "matterId"], inMatter, "matter", 4],
    ["billingEntryCreate", (c: MatterController) => c.addBillingEntry({ description: "Drafting", quantity: 3, rate: 0.1 }), ["description", "entryDate", "entryType", "id", "matterId", "quantity", "rate", "status", "totalAmount"], inMatter, "billingEntry", 4],
    ["invoiceCreate", (c: MatterController) => c.addInvoice({ taxRate: 18, subtotal: 3500, totalBilled: 4130, status: "Draft" }), ["discount", "dueDate", "id", "invoiceNumber", "issueDate", "matterId", "status", "taxRate", "totalBilled"], inMatter, "invoice", 4],
  ])("%s carries exactly its members", async (type, run, members, scope, entityType, expectedRevision) => {
    const result = await run(controller);
    expect(result.ok).toBe(true);
    const envelope = last();
    expect(envelope.payload.type).toBe(type);
    expect(Object.keys(envelope.payload).filter((k) => k !== "type").sort()).toEqual(members);
    expect(envelope).toMatchObject({ scope, entity: { entityType }, expectedRevision });
    expect(envelope.entity.entityId).toBe(envelope.payload.id ?? envelope.payload.matterId);
  });

  it("fills what the caller left out: timed ids, the name trimmed, quantity × rate in paise, today and 30 days on", async () => {
    const client = await controller.addClient({ name: "  Ravi  " });
    expect(client).toMatchObject({ ok: true, name: "Ravi", email: "", phone: "", company: "", address: "" });
    expect(last().payload).toMatchObject({ name: "Ravi", email: "" });
    expect(last().payload.id).toMatch(TIMED("client"));
    await controller.addBillingEntry({ description: "Drafting", quantity: 3, rate: 0.1 });
    expect(last().payload).toMatchObject({ entryType: "Time", totalAmount: 0.3, status: "Unbilled", entryDate: new Date().toISOString().slice(0, 10) });
    expect(last().payload.id).toMatch(TIMED("bill"));
    await controller.addInvoice({ taxRate: 18, totalBilled: 4130 });
    const invoice = last().payload;
    expect(invoice.id).toMatch(TIMED("inv"));
    expect(invoice.invoiceNumber).toBe(`INV${invoice.id.slice(3)}`);
    expect(invoice).toMatchObject({ discount: 0, status: "Draft" });
    expect(Date.parse(invoice.dueDate) - Date.parse(invoice.issueDate)).toBe(30 * 86_400_000);
    expect(state().toast).toEqual({ message: `Invoice ${invoice.invoiceNumber} created`, type: "success" });
  });

  it("makes distinct timed ids in a tight loop", () => {
    const ids = new Set(Array.from({ length: 1000 }, () => makeClockId("client", 1)));
    expect(ids.size).toBe(1000);
    expect([...ids][0]).toMatch(/^client-1-[0-9a-f]{8}$/);
  });

  it("sends the remove and status commands of entries and invoices, and the adapter's invoice remove", async () => {
    const repository = createClientBillingRepository({ matter: services.records, workspace: services.workspaceRecords });
    await controller.addBillingEntry({ id: "bill-1", description: "Drafting", quantity: 1, rate: 10 });
    await controller.addInvoice({ id: "inv-1", invoiceNumber: "INV-1", totalBilled: 10 });
    await controller.updateBillingStatus("bill-1", "Billed");
    await controller.updateInvoiceStatus("inv-1", "Sent");
    await controller.removeBillingEntry("bill-1");
    await repository.removeInvoice("m-1", "inv-1");
    expect(repo.commands.slice(2).map((c) => [c.envelope.payload, (c.envelope as any).entity])).toEqual([
      [{ type: "billingEntrySetStatus", id: "bill-1", matterId: "m-1", status: "Billed" }, { entityType: "billingEntry", entityId: "bill-1" }],
      [{ type: "invoiceSetStatus", id: "inv-1", matterId: "m-1", status: "Sent" }, { entityType: "invoice", entityId: "inv-1" }],
      [{ type: "billingEntryRemove", id: "bill-1", matterId: "m-1" }, { entityType: "billingEntry", entityId: "bill-1" }],
      [{ type: "invoiceRemove", id: "inv-1", matterId: "m-1" }, { entityType: "invoice", entityId: "inv-1" }],
    ]);
    expect(repo.commands.map((c) => (c.envelope as any).expectedRevision)).toEqual([4, 5, 6, 7, 8, 9]);
  });

  it.each([
    ["a blank client name", (s: ReturnType<typeof createClientBillingService>) => s.saveClient({ id: "c", name: " ", email: "", phone: "", company: "", address: "" }, false), "Client id and name are required"],
    ["a blank entry date", (s: ReturnType<typeof createClientBillingService>) => s.createBillingEntry("m-1", { id: "b", matterId: "m-1", description: "d", entryType: "Time", quantity: 1, rate: 1, totalAmount: 1, entryDate: "", status: "Unbilled" }), "Billing entry id, description, and date are required"],
    ["a negative rate", (s: ReturnType<typeof createClientBillingService>) => s.createBillingEntry("m-1", { id: "b", matterId: "m-1", description: "d", entryType: "Time", quantity: 1, rate: -1, totalAmount: 1, entryDate: "2024-01-01", status: "Unbilled" }), "Amounts must be finite and non-negative"],
    ["an invoice without a number", (s: ReturnType<typeof createClientBillingService>) => s.createInvoice("m-1", { id: "i", matterId: "m-1", invoiceNumber: "", issueDate: "2024-01-01", dueDate: "2024-01-31", taxRate: 0, discount: 0, totalBilled: 1, status: "Draft" }), "Invoice identity and dates are required"],
    ["an infinite total", (s: ReturnType<typeof createClientBillingService>) => s.createInvoice("m-1", { id: "i", matterId: "m-1", invoiceNumber: "I", issueDate: "2024-01-01", dueDate: "2024-01-31", taxRate: 0, discount: 0, totalBilled: Infinity, status: "Draft" }), "Amounts must be finite and non-negative"],
  ])("refuses %s before sending", async (_name, run, message) => {
    const service = createClientBillingService(createClientBillingRepository({ matter: services.records, workspace: services.workspaceRecords }));
    await expect(run(service)).rejects.toMatchObject({ code: "VALIDATION_ERROR", message });
    expect(repo.commands).toEqual([]);
  });
});

describe("client changes reach the linked matters", () => {
  it("applies the affected matters of an update: revisions and client names, so the next matter command is not a conflict", async () => {
    await expect(controller.updateMatter("m-2", { court: "Tis Hazari" })).resolves.toBe(true);
    await expect(controller.updateClient("client-a", { name: "Asha Rao" })).resolves.toEqual({ ok: true });
    const byId = Object.fromEntries(state().matters.map((m) => [m.id, m]));
    expect([byId["m-1"].revision, byId["m-1"].clientName, byId["m-2"].revision, byId["m-2"].clientName, byId["m-3"].revision]).toEqual([5, "Asha Rao", 6, "Asha Rao", 4]);
    expect(state().clients[0].name).toBe("Asha Rao");
    expect(state().toast).toEqual({ message: "Client updated", type: "success" });
    await expect(controller.addChronologyEntry({ date: "2024-01-01", event: "Filed" })).resolves.toEqual({ ok: true });
    // A later edit of the matter writes the new snapshot, not one this window wrote before.
    await expect(controller.updateMatter("m-2", { court: "Saket" })).resolves.toBe(true);
    expect(repo.matters.find((m) => m.id === "m-2")).toMatchObject({ clientName: "Asha Rao", court: "Saket", clientId: "client-a" });
  });

  it("applies the affected matters of a delete: unlinked, with their new revisions", async () => {
    await expect(controller.deleteClient("client-a")).resolves.toEqual({ ok: true });
    expect(state().matters.filter((m) => m.id !== "m-3").map((m) => [m.id, m.revision, m.clientId, m.clientName])).toEqual([
      ["m-1", 5, null, ""],
      ["m-2", 5, null, ""],
    ]);
    expect(state().clients).toEqual([]);
    expect(state().toast).toEqual({ message: "Client deleted", type: "success" });
  });

  it("links a matter to a client and unlinks it with null for an empty choice", async () => {
    await controller.addClient({ name: "Ravi" });
    const ravi = state().clients.find((c) => c.name === "Ravi")!;
    await expect(controller.linkClientToMatter({ id: "m-3" }, ravi.id)).resolves.toEqual({ ok: true });
    expect(state().matters.find((m) => m.id === "m-3")).toMatchObject({ clientId: ravi.id, clientName: "Ravi", revision: 5 });
    await controller.linkClientToMatter("m-3", "");
    expect(last().payload).toEqual({ type: "clientLinkMatter", matterId: "m-3", clientId: null });
    expect(state().matters.find((m) => m.id === "m-3")).toMatchObject({ clientId: null, clientName: "", revision: 6 });
  });

  it("links a new client to the matters that name it and have no client yet", async () => {
    repo.matters.push({ ...matter("m-4"), clientName: " r. k.  TIWARI " }, { ...matter("m-5"), clientName: "R. K. Tiwari & Sons" });
    repo.revisions.set("matter:m-4", 1);
    repo.revisions.set("matter:m-5", 1);
    await controller.load();
    repo.commands.length = 0;
    await controller.addClient({ name: "R. K. Tiwari" });
    const client = state().clients.find((c) => c.name === "R. K. Tiwari")!;
    expect(repo.commands.map((c) => c.envelope.payload)).toMatchObject([
      { type: "clientCreate", name: "R. K. Tiwari" },
      { type: "clientLinkMatter", matterId: "m-4", clientId: client.id },
    ]);
    expect(state().matters.filter((m) => m.clientId === client.id).map((m) => m.id)).toEqual(["m-4"]);
    expect(state().toast).toEqual({ message: 'Client "R. K. Tiwari" added and linked to 1 matter', type: "success" });
  });

  it("shows the store's notice and answers the message when a client command fails", async () => {
    repo.failNext("clientCreate", { code: "PERSISTENCE_ERROR", message: "The local repository operation failed" });
    await expect(controller.addClient({ name: "Ravi" })).resolves.toEqual({ ok: false, error: "The local repository operation failed" });
    expect(state().toast).toEqual({ message: "Client could not be added", type: "error" });
    expect(state().clients.map((c) => c.name)).toEqual(["Asha"]);
    await expect(controller.updateClient("nobody", {})).resolves.toEqual({ ok: false, error: "Client not found" });
  });

  it("reloads the directory after a workspace conflict", async () => {
    repo.clients.push({ id: "client-b", name: "Bina", email: "", phone: "", company: "", address: "", createdAt: "" });
    repo.bump("workspace");
    await expect(controller.addClient({ name: "Ravi" })).resolves.toMatchObject({ ok: false, error: "REVISION_CONFLICT" });
    await new Promise((r) => setTimeout(r, 30));
    expect(state().clients.map((c) => c.name)).toEqual(["Asha", "Bina"]);
  });
});

describe("billing failures", () => {
  it("takes a refused entry back and reports it; a conflict reloads the lists instead", async () => {
    repo.failNext("billingEntryCreate", { code: "PERSISTENCE_ERROR", message: "The local repository operation failed" });
    await expect(controller.addBillingEntry({ description: "Drafting", quantity: 1, rate: 1 })).resolves.toEqual({ ok: false, error: "The local repository operation failed" });
    expect(recordsOf(state(), "m-1").billingEntries).toEqual([]);
    repo.records.billingEntries.push({ id: "bill-x", matterId: "m-1", description: "Elsewhere", entryType: "Time", quantity: 1, rate: 1, totalAmount: 1, entryDate: "2024-01-01", status: "Unbilled" });
    repo.bump("matter:m-1");
    await controller.addBillingEntry({ description: "Drafting", quantity: 1, rate: 1 });
    // The conflict's reload of the matter's lists settles on its own time.
    await waitFor(() => expect(recordsOf(state(), "m-1").billingEntries.map((e) => e.id)).toEqual(["bill-x"]));
    expect(reports.map((r) => [r.code, r.operation])).toEqual([
      ["BILLING_COMMAND_FAILED", "billing.addEntry"],
      ["BILLING_REVISION_CONFLICT", "billing.addEntry"],
    ]);
  });

  it("keeps the reason of a failed billing read with the matter", async () => {
    repo.failNext("execute_repository_query", { code: "PERSISTENCE_ERROR", message: "The local repository operation failed" });
    await expect(controller.loadBilling("m-1")).rejects.toBeTruthy();
    expect(recordsOf(state(), "m-1").billingError).toBe("The local repository operation failed");
    await controller.loadBilling("m-1");
    expect(recordsOf(state(), "m-1").billingError).toBeNull();
  });

  it("refuses a status outside the four invoice statuses", async () => {
    await expect(controller.updateInvoiceStatus("inv-1", "Void")).resolves.toEqual({ ok: false, error: "Unsupported invoice status" });
  });
});
