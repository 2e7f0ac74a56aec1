// What the client directory and the billing panel ask of the store. Client changes go through the workspace's
// queue and, when they reach linked matters, carry those matters' new revisions and client fields into the
// store; billing entries and invoices show at once, go through their matter's queue and are taken back on a
// failure other than a conflict (a conflict reloads the matter's lists instead). Without a workspace the records
// live in memory only.
import { textOf } from "../desktop-bridge";
import type { ErrorReporter } from "../error-report";
import {
  createClientBillingRepository,
  createClientBillingService,
  INVOICE_STATUSES,
  type BillingEntry,
  type ClientChangeData,
  type ClientRecord,
  type Invoice,
} from "./client-billing-repository";
import { productPaise, rupeesOf } from "./money";
import { isRevisionConflict, makeClockId } from "./repository";
import type { WorkstationServices } from "./services";
import { matterStore, recordsOf, selectActiveMatter, updateIfCurrent, type MatterRecords, type Toast } from "./store";

export interface ClientFormValues {
  name?: string;
  email?: string;
  phone?: string;
  company?: string;
  address?: string;
}

export interface NewBillingEntry {
  id?: string;
  description?: string;
  entryType?: string;
  quantity?: number;
  rate?: number;
  totalAmount?: number;
  entryDate?: string;
  status?: string;
}

export interface NewInvoice {
  id?: string;
  invoiceNumber?: string;
  issueDate?: string;
  dueDate?: string;
  taxRate?: number;
  /** Not kept: the caller's sum before the tax. */
  subtotal?: number;
  totalBilled?: number;
  discount?: number;
  status?: string;
}

export type OperationResult = { ok: true } | { ok: false; error: string };
/** The new record (with `ok` true), or the failure. */
export type Created<T> = ({ ok: true } & T) | { ok: false; error: string };

export interface ClientBillingOperations {
  addClient(values: ClientFormValues): Promise<Created<ClientRecord>>;
  updateClient(clientId: string, values: ClientFormValues): Promise<OperationResult>;
  deleteClient(clientId: string): Promise<OperationResult>;
  linkClientToMatter(matter: string | { id: string }, clientId: string | null): Promise<OperationResult>;
  addBillingEntry(input: NewBillingEntry): Promise<Created<BillingEntry>>;
  removeBillingEntry(entryId: string): Promise<OperationResult>;
  updateBillingStatus(entryId: string, status: string): Promise<OperationResult>;
  addInvoice(input: NewInvoice): Promise<Created<Invoice>>;
  updateInvoiceStatus(invoiceId: string, status: string): Promise<OperationResult>;
  /** Reads the directory again; its state shows in the store's `clientsStatus` and `clientsError`. */
  reloadClients(): Promise<void>;
  /** Reads the matter's billing entries and invoices at once; a list that fails keeps what the store held. */
  loadBilling(matterId: string): Promise<void>;
}

const DAY_MS = 86_400_000;
const utcDate = (ms: number) => new Date(ms).toISOString().slice(0, 10);
const NO_MATTER = "Select a matter first";
const WORKSPACE_CHANGED = "Workspace changed";
type Keyed = { id: string };
type BillingKind = "billingEntries" | "invoices";

/** Whether a matter's client name names the client `name`: the same letters, whatever their case and spacing. */
function sameClientName(name: string) {
  const plain = (text: string) => text.trim().replace(/\s+/g, " ").toLocaleLowerCase();
  const wanted = plain(name);
  return (other: string) => wanted !== "" && plain(other ?? "") === wanted;
}

function putBackAt<T extends Keyed>(list: T[], record: T, index: number): T[] {
  if (list.some((item) => item.id === record.id)) return list;
  const at = Math.min(Math.max(index, 0), list.length);
  return [...list.slice(0, at), record, ...list.slice(at)];
}

export function createClientBillingOperations(options: {
  services: WorkstationServices | null;
  generation: number;
  reporter: ErrorReporter;
  showToast(message: string, type?: Toast["type"]): void;
}): ClientBillingOperations {
  const { services, generation, reporter, showToast } = options;
  const repository = services
    ? createClientBillingService(createClientBillingRepository({ matter: services.records, workspace: services.workspaceRecords }))
    : null;
  const current = () => matterStore.getState().generation === generation;
  const activeId = () => selectActiveMatter(matterStore.getState())?.id ?? null;
  const clients = () => matterStore.getState().clients;

  function setClients(change: (list: ClientRecord[]) => ClientRecord[]) {
    updateIfCurrent(generation, (state) => ({ clients: change(state.clients) }));
  }

  function patch(matterId: string, change: (held: MatterRecords) => Partial<MatterRecords>) {
    updateIfCurrent(generation, (state) => {
      const held = recordsOf(state, matterId);
      return { records: { ...state.records, [matterId]: { ...held, ...change(held) } } };
    });
  }

  function edit<K extends BillingKind>(matterId: string, kind: K, change: (list: MatterRecords[K]) => MatterRecords[K]) {
    patch(matterId, (held) => ({ [kind]: change(held[kind]) }));
  }

  /** The new revisions and client fields of the matters that a client update or delete reached. */
  function applyAffected(data: ClientChangeData) {
    const affected = new Map((Array.isArray(data?.affectedMatters) ? data.affectedMatters : []).map((m) => [m.id, m.revision]));
    if (!affected.size) return;
    for (const [id, revision] of affected) services?.revisions.record({ scopeType: "matter", scopeId: id }, revision);
    updateIfCurrent(generation, (state) => ({
      matters: state.matters.map((matter) =>
        affected.has(matter.id)
          ? { ...matter, revision: Math.max(matter.revision, affected.get(matter.id)!), clientId: data.clientId ?? null, clientName: data.clientName ?? "" }
          : matter,
      ),
    }));
  }

  function report(operation: string, matterId: string, failure: unknown): { ok: false; error: string } {
    const error = textOf(failure);
    const code = isRevisionConflict(failure) ? "BILLING_REVISION_CONFLICT" : "BILLING_COMMAND_FAILED";
    reporter.report({ code, operation, userMessage: error, context: { matterId } }, failure);
    return { ok: false, error };
  }

  /** Shows a billing change at once, sends it, and takes it back on a failure other than a conflict. */
  async function billingChange(
    operation: string,
    matterId: string,
    steps: { apply(): void; undo(): void; send(): Promise<unknown> },
  ): Promise<OperationResult> {
    steps.apply();
    if (!repository) return { ok: true };
    try {
      await steps.send();
      if (!current()) return { ok: false, error: WORKSPACE_CHANGED };
      return { ok: true };
    } catch (failure) {
      if (!current()) return { ok: false, error: WORKSPACE_CHANGED };
      if (!isRevisionConflict(failure)) steps.undo();
      return report(operation, matterId, failure);
    }
  }

  const clientOf = (id: string, values: ClientFormValues, base?: ClientRecord): ClientRecord => ({
    id,
    name: values.name ?? base?.name ?? "",
    email: values.email ?? base?.email ?? "",
    phone: values.phone ?? base?.phone ?? "",
    company: values.company ?? base?.company ?? "",
    address: values.address ?? base?.address ?? "",
    createdAt: base?.createdAt,
  });

  /** Runs a client command; on a failure shows `notice` and answers the failure's message. */
  async function clientCommand<T>(notice: string, send: () => Promise<T>): Promise<{ ok: true; value: T } | { ok: false; error: string }> {
    if (!matterStore.getState().workspaceId) {
      showToast(notice, "error");
      return { ok: false, error: "Workspace identity is unavailable" };
    }
    try {
      const value = await send();
      if (!current()) return { ok: false, error: WORKSPACE_CHANGED };
      return { ok: true, value };
    } catch (failure) {
      if (!current()) return { ok: false, error: WORKSPACE_CHANGED };
      showToast(notice, "error");
      return { ok: false, error: textOf(failure) };
    }
  }

  const operations: ClientBillingOperations = {
    async addClient(values) {
      const record = clientOf(makeClockId("client"), values);
      record.name = record.name.trim() || "Unnamed Client";
      record.createdAt = new Date().toISOString();
      if (repository) {
        const sent = await clientCommand("Client could not be added", () => repository.saveClient(record, false));
        if (!sent.ok) return sent;
      }
      setClients((list) => [...list, record]);
      // The matters that name this client but are linked to none are linked to the new entry.
      const named = sameClientName(record.name);
      let linked = 0;
      for (const matter of matterStore.getState().matters) {
        if (matter.clientId || !named(matter.clientName)) continue;
        if ((await operations.linkClientToMatter(matter.id, record.id)).ok) linked += 1;
      }
      const links = linked ? ` and linked to ${linked} matter${linked > 1 ? "s" : ""}` : "";
      showToast(`Client "${record.name}" added${links}`, "success");
      return { ok: true, ...record };
    },

    async updateClient(clientId, values) {
      const old = clients().find((c) => c.id === clientId);
      if (!old) {
        showToast("Client not found", "error");
        return { ok: false, error: "Client not found" };
      }
      const next = clientOf(clientId, values, old);
      if (repository) {
        const sent = await clientCommand("Client could not be updated", () => repository.saveClient(next, true));
        if (!sent.ok) return sent;
        applyAffected(sent.value.data as ClientChangeData);
      }
      setClients((list) => list.map((c) => (c.id === clientId ? { ...next, name: next.name.trim() } : c)));
      showToast("Client updated", "success");
      return { ok: true };
    },

    async deleteClient(clientId) {
      if (repository) {
        const sent = await clientCommand("Client could not be deleted", () => repository.deleteClient(clientId));
        if (!sent.ok) return sent;
        applyAffected(sent.value.data as ClientChangeData);
      } else {
        updateIfCurrent(generation, (state) => ({
          matters: state.matters.map((m) => (m.clientId === clientId ? { ...m, clientId: null, clientName: "" } : m)),
        }));
      }
      setClients((list) => list.filter((c) => c.id !== clientId));
      showToast("Client deleted", "success");
      return { ok: true };
    },

    async linkClientToMatter(matter, clientId) {
      const matterId = typeof matter === "string" ? matter : matter?.id;
      if (!matterId) return { ok: false, error: NO_MATTER };
      const chosen = clientId ? clients().find((c) => c.id === clientId) ?? null : null;
      const link = clientId || null;
      if (repository) {
        try {
          await repository.linkClient(matterId, link);
        } catch (failure) {
          // A conflict reloads the matter (with its client fields and revision) through the conflict listener.
          return { ok: false, error: textOf(failure) };
        }
      }
      updateIfCurrent(generation, (state) => ({
        matters: state.matters.map((m) => (m.id === matterId ? { ...m, clientId: link, clientName: chosen?.name ?? "" } : m)),
      }));
      return { ok: true };
    },

    async addBillingEntry(input) {
      const matterId = activeId();
      if (!matterId) return { ok: false, error: NO_MATTER };
      const quantity = input.quantity ?? 0;
      const rate = input.rate ?? 0;
      const entry: BillingEntry = {
        id: input.id || makeClockId("bill"),
        matterId,
        description: input.description || "Billable item",
        entryType: input.entryType || "Time",
        quantity,
        rate,
        totalAmount: input.totalAmount ?? rupeesOf(productPaise(quantity, rate)),
        entryDate: input.entryDate || utcDate(Date.now()),
        status: input.status || "Unbilled",
      };
      const result = await billingChange("billing.addEntry", matterId, {
        apply: () => edit(matterId, "billingEntries", (list) => [entry, ...list.filter((e) => e.id !== entry.id)]),
        undo: () => edit(matterId, "billingEntries", (list) => list.filter((e) => e.id !== entry.id)),
        send: () => repository!.createBillingEntry(matterId, entry),
      });
      if (!result.ok) return result;
      showToast("Billing entry logged", "success");
      return { ok: true, ...entry };
    },

    async removeBillingEntry(entryId) {
      const matterId = activeId();
      if (!matterId) return { ok: false, error: NO_MATTER };
      const list = recordsOf(matterStore.getState(), matterId).billingEntries;
      const index = list.findIndex((e) => e.id === entryId);
      if (index < 0) return { ok: false, error: "Billing entry not found" };
      const old = list[index];
      const result = await billingChange("billing.removeEntry", matterId, {
        apply: () => edit(matterId, "billingEntries", (l) => l.filter((e) => e.id !== entryId)),
        undo: () => edit(matterId, "billingEntries", (l) => putBackAt(l, old, index)),
        send: () => repository!.removeBillingEntry(matterId, entryId),
      });
      if (result.ok) showToast("Billing entry removed", "success");
      return result;
    },

    async updateBillingStatus(entryId, status) {
      const matterId = activeId();
      if (!matterId) return { ok: false, error: NO_MATTER };
      const old = recordsOf(matterStore.getState(), matterId).billingEntries.find((e) => e.id === entryId);
      if (!old) return { ok: false, error: "Billing entry not found" };
      const set = (value: string) => edit(matterId, "billingEntries", (l) => l.map((e) => (e.id === entryId ? { ...e, status: value } : e)));
      return billingChange("billing.setEntryStatus", matterId, {
        apply: () => set(status),
        undo: () => set(old.status),
        send: () => repository!.setBillingStatus(matterId, entryId, status),
      });
    },

    async addInvoice(input) {
      const matterId = activeId();
      if (!matterId) return { ok: false, error: NO_MATTER };
      const now = Date.now();
      // The id and the number share their time and random digits: "inv-<ms>-<hex>" and "INV-<ms>-<hex>".
      const timed = makeClockId("inv", now);
      const invoice: Invoice = {
        id: input.id || timed,
        matterId,
        invoiceNumber: input.invoiceNumber || `INV${timed.slice(3)}`,
        issueDate: input.issueDate || utcDate(now),
        dueDate: input.dueDate || utcDate(now + 30 * DAY_MS),
        taxRate: input.taxRate ?? 0,
        discount: input.discount ?? 0,
        totalBilled: input.totalBilled ?? 0,
        status: input.status || "Draft",
      };
      const result = await billingChange("billing.addInvoice", matterId, {
        apply: () => edit(matterId, "invoices", (list) => [invoice, ...list.filter((i) => i.id !== invoice.id)]),
        undo: () => edit(matterId, "invoices", (list) => list.filter((i) => i.id !== invoice.id)),
        send: () => repository!.createInvoice(matterId, invoice),
      });
      if (!result.ok) return result;
      showToast(`Invoice ${invoice.invoiceNumber} created`, "success");
      return { ok: true, ...invoice };
    },

    async updateInvoiceStatus(invoiceId, status) {
      const matterId = activeId();
      if (!matterId) return { ok: false, error: NO_MATTER };
      if (!(INVOICE_STATUSES as readonly string[]).includes(status)) return { ok: false, error: "Unsupported invoice status" };
      const old = recordsOf(matterStore.getState(), matterId).invoices.find((i) => i.id === invoiceId);
      if (!old) return { ok: false, error: "Invoice not found" };
      const set = (value: string) => edit(matterId, "invoices", (l) => l.map((i) => (i.id === invoiceId ? { ...i, status: value } : i)));
      return billingChange("billing.setInvoiceStatus", matterId, {
        apply: () => set(status),
        undo: () => set(old.status),
        send: () => repository!.setInvoiceStatus(matterId, invoiceId, status),
      });
    },

    async reloadClients() {
      if (!repository) {
        updateIfCurrent(generation, () => ({ clientsStatus: "ready" }));
        return;
      }
      updateIfCurrent(generation, () => ({ clientsStatus: "loading", clientsError: null }));
      try {
        const list = await repository.listClients();
        updateIfCurrent(generation, () => ({ clients: list.items, clientsStatus: "ready" }));
      } catch (failure) {
        updateIfCurrent(generation, () => ({ clientsStatus: "failed", clientsError: textOf(failure) }));
      }
    },

    async loadBilling(matterId) {
      if (!repository) return;
      const [entries, invoices] = await Promise.allSettled([repository.listBillingEntries(matterId), repository.listInvoices(matterId)]);
      const failed = [entries, invoices].find((r): r is PromiseRejectedResult => r.status === "rejected");
      patch(matterId, (held) => ({
        billingEntries: entries.status === "fulfilled" ? entries.value.items : held.billingEntries,
        invoices: invoices.status === "fulfilled" ? invoices.value.items : held.invoices,
        billingError: failed ? textOf(failed.reason) : null,
      }));
      if (failed) throw failed.reason;
    },
  };
  return operations;
}
