import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { matterStore, recordsOf } from "../../../lib/matter";
import { removeFakeHost, type FakeRepository, type HostCall } from "../../../test-support/fake-host";
import { mountMatterPanel } from "../../../test-support/matter-panels";
import { BillingPanel } from "./BillingPanel";

afterEach(() => {
  cleanup();
  removeFakeHost();
  vi.restoreAllMocks();
});

const entry = (id: string, description: string, totalAmount: number, status = "Unbilled", entryDate = "2024-05-01") => ({
  id, matterId: "m-1", description, entryType: "Time", quantity: 1, rate: totalAmount, totalAmount, entryDate, status, createdAt: "2026-01-01 00:00:00",
});
const invoice = (id: string, invoiceNumber: string, totalBilled: number, status = "Draft") => ({
  id, matterId: "m-1", invoiceNumber, issueDate: "2024-05-01", dueDate: "2024-05-31", taxRate: 18, discount: 0, totalBilled, status, createdAt: "2026-01-01 00:00:00",
});
const seed = (entries: ReturnType<typeof entry>[], invoices: ReturnType<typeof invoice>[] = []) => (repo: FakeRepository) => {
  repo.records.billingEntries.push(...entries);
  repo.records.invoices.push(...invoices);
};
const rows = () => within(screen.getByRole("list", { name: "Billing entries" })).getAllByRole("listitem");
const payloads = (repo: FakeRepository, type: string) => repo.commands.map((c) => c.envelope.payload as Record<string, any>).filter((p) => p.type === type);
const form = () => screen.getByRole("form", { name: "Add billing entry" });
const fill = (values: Record<string, string>) => {
  for (const [label, value] of Object.entries(values)) fireEvent.change(within(form()).getByLabelText(label), { target: { value } });
};

describe("BillingPanel", () => {
  it("shows the empty state with the export disabled", async () => {
    await mountMatterPanel(<BillingPanel />);
    expect(screen.getByRole("heading", { name: "Matter Billing" })).toBeTruthy();
    expect(screen.getByText("Local time, expense and invoice records for Recovery suit")).toBeTruthy();
    expect(screen.getByText("No billing entries recorded.")).toBeTruthy();
    expect(screen.getByText("No invoices created.")).toBeTruthy();
    expect(screen.getByText("Uninvoiced subtotal: ₹0.00")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Export CSV" })).toHaveProperty("disabled", true);
  });

  it("shows the loading state until the lists arrive, and a failed read with a way to try again", async () => {
    let hold: (() => void) | null = null;
    const gate = (call: HostCall) => {
      if ((call.args as any)?.envelope?.query?.type !== "invoiceList" || hold) return;
      // The held read itself fails when released, whatever other reads are still in flight.
      return new Promise<void>((r) => (hold = r)).then(() => Promise.reject({ code: "PERSISTENCE_ERROR", message: "The local repository operation failed" }));
    };
    await mountMatterPanel(<BillingPanel />, seed([entry("bill-1", "Drafting", 500)]), { gate, waitLoaded: false });
    expect(screen.getByRole("status").textContent).toBe("Loading billing records...");
    await act(async () => hold!());
    expect((await screen.findByRole("alert")).textContent).toContain("Billing records could not be loaded: The local repository operation failed");
    fireEvent.click(screen.getByRole("button", { name: "Try Again" }));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(rows()).toHaveLength(1);
  });

  it("adds 1.5 × 2,000 as ₹3,000.00 and resets the form, keeping the type; refuses what is not valid", async () => {
    const { repo, toast } = await mountMatterPanel(<BillingPanel />);
    for (const values of [{ Description: "Conference", Quantity: "0" }, { Description: "Conference", Quantity: "" }, { Description: "   ", Quantity: "1" }]) {
      fill(values);
      fireEvent.submit(form());
      expect(toast()).toEqual({ message: "Enter a description, positive quantity and valid rate", type: "error" });
    }
    expect(payloads(repo, "billingEntryCreate")).toEqual([]);
    fill({ Description: "  Conference with client  ", Type: "Expense", Quantity: "1.5", "Rate (INR)": "2000" });
    fireEvent.submit(form());
    expect(rows()[0].textContent).toContain("₹3,000.00");
    await waitFor(() => expect(toast()).toEqual({ message: "Billing entry logged", type: "success" }));
    expect(payloads(repo, "billingEntryCreate")[0]).toMatchObject({ description: "Conference with client", entryType: "Expense", quantity: 1.5, rate: 2000, totalAmount: 3000, status: "Unbilled" });
    expect(rows()[0].textContent).toContain(`${payloads(repo, "billingEntryCreate")[0].entryDate} | Expense | 1.5 x ₹2,000.00`);
    expect(within(form()).getByLabelText("Description")).toHaveProperty("value", "");
    expect(within(form()).getByLabelText("Quantity")).toHaveProperty("value", "1");
    expect(within(form()).getByLabelText("Rate (INR)")).toHaveProperty("value", "0");
    expect(within(form()).getByLabelText("Type")).toHaveProperty("value", "Expense");
  });

  it("drafts one invoice of 3,000 + 500 at 18 %: 4,130, both entries Billed one after the other, paid ones left out", async () => {
    const { repo, toast } = await mountMatterPanel(
      <BillingPanel />,
      seed([entry("bill-a", "Drafting", 3000, "Unbilled", "2024-05-02"), entry("bill-b", "Filing", 500), entry("bill-c", "Old", 900, "Paid", "2024-04-01")]),
    );
    expect(screen.getByText("Uninvoiced subtotal: ₹3,500.00")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Create draft" }));
    await waitFor(() => expect(toast()).toEqual({ message: "Draft invoice created from uninvoiced entries", type: "success" }));
    expect(payloads(repo, "invoiceCreate")).toMatchObject([{ taxRate: 18, totalBilled: 4130, discount: 0, status: "Draft" }]);
    const order = repo.commands.map((c) => [(c.envelope.payload as any).type, (c.envelope.payload as any).id, (c.envelope as any).expectedRevision]);
    expect(order.map(([type, id]) => `${type}:${String(id).startsWith("inv-") ? "inv" : id}`)).toEqual(["invoiceCreate:inv", "billingEntrySetStatus:bill-a", "billingEntrySetStatus:bill-b"]);
    expect(order.map(([, , expected]) => expected)).toEqual([0, 1, 2]);
    expect(rows().map((r) => r.querySelector(".bl-status")!.textContent)).toEqual(["Billed", "Billed", "Paid"]);
    expect(screen.getByText("Uninvoiced subtotal: ₹0.00")).toBeTruthy();
    const block = within(screen.getByRole("list", { name: "Invoices" })).getAllByRole("listitem")[0];
    expect(block.textContent).toContain("₹4,130.00");
    fireEvent.click(screen.getByRole("button", { name: "Create draft" }));
    expect(toast()).toEqual({ message: "There are no uninvoiced entries", type: "error" });
  });

  it.each([["", 3500], ["-4", 3500], ["x", 3500]])("takes the GST text %j as no tax", async (gst, total) => {
    const { repo } = await mountMatterPanel(<BillingPanel />, seed([entry("bill-a", "Drafting", 3000), entry("bill-b", "Filing", 500)]));
    fireEvent.change(screen.getByLabelText("GST rate"), { target: { value: gst } });
    fireEvent.click(screen.getByRole("button", { name: "Create draft" }));
    await waitFor(() => expect(payloads(repo, "invoiceCreate")).toHaveLength(1));
    expect(payloads(repo, "invoiceCreate")[0]).toMatchObject({ taxRate: 0, totalBilled: total });
  });

  it("says which entries stayed Unbilled when a Billed update fails, and leaves them all unbilled when the invoice fails", async () => {
    let sets = 0;
    const { repo, toast } = await mountMatterPanel(<BillingPanel />, seed([entry("bill-a", "Drafting", 3000), entry("bill-b", "Filing", 500)]), {
      gate: (call) => {
        if ((call.args as any)?.envelope?.payload?.type === "billingEntrySetStatus" && ++sets === 1) repo.failNext("billingEntrySetStatus", { code: "NOT_FOUND", entity: "billingEntry" });
      },
    });
    repo.failNext("invoiceCreate", { code: "PERSISTENCE_ERROR", message: "The local repository operation failed" });
    fireEvent.click(screen.getByRole("button", { name: "Create draft" }));
    await waitFor(() => expect(toast()).toEqual({ message: "The local repository operation failed", type: "error" }));
    expect(payloads(repo, "billingEntrySetStatus")).toEqual([]);
    expect(screen.getByText("No invoices created.")).toBeTruthy();

    // The store shows the toast before the panel's own render takes the button back from its busy state.
    await waitFor(() => expect((screen.getByRole("button", { name: "Create draft" }) as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(screen.getByRole("button", { name: "Create draft" }));
    const number = await waitFor(() => {
      const created = payloads(repo, "invoiceCreate")[1];
      expect(payloads(repo, "billingEntrySetStatus")).toHaveLength(2);
      return created.invoiceNumber as string;
    });
    await waitFor(() => expect(toast()).toEqual({ message: `Invoice ${number} created; 1 entries are still Unbilled`, type: "error" }));
    expect(recordsOf(matterStore.getState(), "m-1").billingEntries.map((e) => e.status).sort()).toEqual(["Billed", "Unbilled"]);
  });

  it("moves an invoice between any statuses and removes an entry at once", async () => {
    const { repo } = await mountMatterPanel(<BillingPanel />, seed([entry("bill-a", "Drafting", 3000)], [invoice("inv-1", "INV-1", 4130, "Paid")]));
    const status = screen.getByLabelText("Status for invoice INV-1") as HTMLSelectElement;
    expect([...status.options].map((o) => o.value)).toEqual(["Draft", "Sent", "Paid", "Overdue"]);
    fireEvent.change(status, { target: { value: "Draft" } });
    await waitFor(() => expect(payloads(repo, "invoiceSetStatus")).toEqual([{ type: "invoiceSetStatus", id: "inv-1", matterId: "m-1", status: "Draft" }]));
    expect(screen.getByText("Due 2024-05-31")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Remove Drafting" }));
    expect(screen.getByText("No billing entries recorded.")).toBeTruthy();
    await waitFor(() => expect(payloads(repo, "billingEntryRemove")).toEqual([{ type: "billingEntryRemove", id: "bill-a", matterId: "m-1" }]));
  });

  it("exports the entries as a CSV download named after the matter", async () => {
    const blobs: Blob[] = [];
    const created = vi.fn((blob: Blob) => {
      blobs.push(blob);
      return "blob:billing";
    });
    Object.assign(URL, { createObjectURL: created, revokeObjectURL: vi.fn() });
    const clicks: HTMLAnchorElement[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push(this);
    });
    await mountMatterPanel(<BillingPanel />, (repo) => {
      seed([entry("bill-a", 'Brief "urgent"', 0.3)])(repo);
      repo.matters[0].name = "Recovery Suit #12/2024";
    });
    fireEvent.click(screen.getByRole("button", { name: "Export CSV" }));
    expect(clicks.map((a) => [a.download, a.href])).toEqual([["Recovery-Suit-12-2024-billing.csv", "blob:billing"]]);
    expect(blobs[0].type).toBe("text/csv;charset=utf-8");
    expect(await blobs[0].text()).toBe('"Date","Description","Type","Quantity","Rate","Amount","Status"\r\n"2024-05-01","Brief ""urgent""","Time","1","0.3","0.3","Unbilled"');
  });

  it("is worked by keyboard: the form submits with its fields, every control a native button, field or select", async () => {
    await mountMatterPanel(<BillingPanel />, seed([entry("bill-a", "Drafting", 3000)], [invoice("inv-1", "INV-1", 4130)]));
    const controls = [...document.querySelectorAll<HTMLElement>("button, input, select, textarea, a[href]")].map(
      (el) => el.getAttribute("aria-label") || el.closest("label")?.querySelector("span")?.textContent || el.textContent?.trim(),
    );
    expect(controls).toEqual(["Export CSV", "Description", "Type", "Quantity", "Rate (INR)", "Add entry", "Remove Drafting", "GST rate", "Create draft", "Status for invoice INV-1"]);
    expect(within(form()).getByRole("button", { name: "Add entry" }).getAttribute("type")).toBe("submit");
  });
});
