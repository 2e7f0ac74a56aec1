// The client directory and a matter's billing over the repository: the three list queries, the client commands
// in the workspace scope, the link and the billing and invoice commands in the matter scope, each payload with
// exactly the members that the host's payload tables list; and the service that refuses, before anything is
// sent, what the host would refuse.
import { buildMatterCommand, buildWorkspaceCommand, RepositoryFailure } from "./repository";
import type { MatterRecordsPort, WorkspaceRecordsPort } from "./services";

export interface ClientRecord {
  id: string;
  name: string;
  email: string;
  phone: string;
  company: string;
  address: string;
  createdAt?: string;
}

export type BillingEntryType = "Time" | "Expense" | "FlatFee";
export const BILLING_STATUSES = ["Unbilled", "Billed", "Paid"] as const;
export const INVOICE_STATUSES = ["Draft", "Sent", "Paid", "Overdue"] as const;

export interface BillingEntry {
  id: string;
  matterId: string;
  description: string;
  entryType: string;
  quantity: number;
  rate: number;
  totalAmount: number;
  entryDate: string;
  status: string;
  createdAt?: string;
}

export interface Invoice {
  id: string;
  matterId: string;
  invoiceNumber: string;
  issueDate: string;
  dueDate: string;
  taxRate: number;
  discount: number;
  totalBilled: number;
  status: string;
  createdAt?: string;
}

/** The data of a client update or delete: what the listed matters now carry, with their new revisions. */
export interface ClientChangeData {
  id: string;
  clientId: string | null;
  clientName: string;
  affectedMatters: { id: string; revision: number }[];
}

export type ClientBillingRepository = ReturnType<typeof createClientBillingRepository>;

export function createClientBillingRepository(ports: { matter: MatterRecordsPort; workspace: WorkspaceRecordsPort }) {
  const inMatter = (matterId: string, entityType: string, entityId: string, payload: { type: string } & Record<string, unknown>) =>
    ports.matter.command(matterId, (expected) => buildMatterCommand(matterId, expected, entityType, entityId, payload));
  const inWorkspace = (entityId: string, payload: { type: string } & Record<string, unknown>) =>
    ports.workspace.command((workspaceId, expected) => buildWorkspaceCommand(workspaceId, expected, "client", entityId, payload));

  return {
    listClients: () => ports.workspace.list<ClientRecord>("clientList"),
    listBillingEntries: (matterId: string) => ports.matter.list<BillingEntry>("billingEntryList", matterId),
    listInvoices: (matterId: string) => ports.matter.list<Invoice>("invoiceList", matterId),

    saveClient: (client: ClientRecord, update: boolean) =>
      inWorkspace(client.id, {
        type: update ? "clientUpdate" : "clientCreate",
        id: client.id,
        name: client.name,
        email: client.email ?? "",
        phone: client.phone ?? "",
        company: client.company ?? "",
        address: client.address ?? "",
      }),
    deleteClient: (clientId: string) => inWorkspace(clientId, { type: "clientDelete", id: clientId }),
    linkClient: (matterId: string, clientId: string | null) =>
      inMatter(matterId, "matter", matterId, { type: "clientLinkMatter", matterId, clientId }),

    createBillingEntry: (matterId: string, entry: BillingEntry) =>
      inMatter(matterId, "billingEntry", entry.id, {
        type: "billingEntryCreate",
        id: entry.id,
        matterId,
        description: entry.description,
        entryType: entry.entryType,
        quantity: entry.quantity,
        rate: entry.rate,
        totalAmount: entry.totalAmount,
        entryDate: entry.entryDate,
        status: entry.status,
      }),
    removeBillingEntry: (matterId: string, id: string) => inMatter(matterId, "billingEntry", id, { type: "billingEntryRemove", id, matterId }),
    setBillingStatus: (matterId: string, id: string, status: string) =>
      inMatter(matterId, "billingEntry", id, { type: "billingEntrySetStatus", id, matterId, status }),

    createInvoice: (matterId: string, invoice: Invoice) =>
      inMatter(matterId, "invoice", invoice.id, {
        type: "invoiceCreate",
        id: invoice.id,
        matterId,
        invoiceNumber: invoice.invoiceNumber,
        issueDate: invoice.issueDate,
        dueDate: invoice.dueDate,
        taxRate: invoice.taxRate,
        discount: invoice.discount,
        totalBilled: invoice.totalBilled,
        status: invoice.status,
      }),
    removeInvoice: (matterId: string, id: string) => inMatter(matterId, "invoice", id, { type: "invoiceRemove", id, matterId }),
    setInvoiceStatus: (matterId: string, id: string, status: string) =>
      inMatter(matterId, "invoice", id, { type: "invoiceSetStatus", id, matterId, status }),
  };
}

const blank = (value: unknown) => typeof value !== "string" || value.trim() === "";
const amount = (value: unknown) => typeof value === "number" && Number.isFinite(value) && value >= 0;
const refuse = (message: string) => Promise.reject(new RepositoryFailure("VALIDATION_ERROR", message));
const AMOUNTS = "Amounts must be finite and non-negative";

/** The adapter with the checks that come before sending; the other calls pass through unchanged. */
export function createClientBillingService(repository: ClientBillingRepository): ClientBillingRepository {
  return {
    ...repository,
    saveClient(client, update) {
      if (blank(client.id) || blank(client.name)) return refuse("Client id and name are required");
      return repository.saveClient({ ...client, name: client.name.trim() }, update);
    },
    createBillingEntry(matterId, entry) {
      if (blank(entry.id) || blank(entry.description) || blank(entry.entryDate)) return refuse("Billing entry id, description, and date are required");
      if (![entry.quantity, entry.rate, entry.totalAmount].every(amount)) return refuse(AMOUNTS);
      return repository.createBillingEntry(matterId, entry);
    },
    createInvoice(matterId, invoice) {
      if ([invoice.id, invoice.invoiceNumber, invoice.issueDate, invoice.dueDate].some(blank)) return refuse("Invoice identity and dates are required");
      if (![invoice.taxRate, invoice.discount, invoice.totalBilled].every(amount)) return refuse(AMOUNTS);
      return repository.createInvoice(matterId, invoice);
    },
  };
}
