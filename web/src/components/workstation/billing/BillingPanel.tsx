// The billing panel: the active matter's time, expense and fixed-fee entries, the subtotal not yet invoiced, one
// draft invoice (GST added) from all uninvoiced entries, the invoices' statuses and the CSV export. Amounts are
// worked out in paise; the store shows each change at once and takes it back when the host refuses it.
import { Download, FilePlus2, Trash2 } from "lucide-react";
import { useState, type FormEvent } from "react";
import { formatPaise, formatRupees, INVOICE_STATUSES, rupeesOf, sumPaise, type BillingEntry, type Invoice } from "../../../lib/matter";
import { Button } from "../../primitives/Button";
import { LoadFailure } from "../../primitives/LoadFailure";
import { useMatter } from "../matter";
import { billingCsv, billingFileName, downloadText, draftTotals, ENTRY_FORM_INVALID, readEntryForm, uninvoiced } from "./billing-model";
import "./billing.css";

const TYPES = [
  ["Time", "Time"],
  ["Expense", "Expense"],
  ["FlatFee", "Fixed fee"],
] as const;
const EMPTY_ENTRIES: BillingEntry[] = [];
const EMPTY_INVOICES: Invoice[] = [];

export function BillingPanel() {
  const { activeMatter, addBillingEntry, removeBillingEntry, updateBillingStatus, addInvoice, updateInvoiceStatus, loadBilling, showToast } = useMatter();
  const entries = activeMatter?.billingEntries ?? EMPTY_ENTRIES;
  const invoices = activeMatter?.invoices ?? EMPTY_INVOICES;
  const [form, setForm] = useState({ description: "", entryType: "Time", quantity: "1", rate: "0" });
  const [gst, setGst] = useState("18");
  const [drafting, setDrafting] = useState(false);
  const loading = activeMatter !== null && !activeMatter.recordsLoaded;
  const open = uninvoiced(entries);

  async function submit(event: FormEvent) {
    event.preventDefault();
    const numbers = readEntryForm(form);
    if (!numbers) {
      showToast(ENTRY_FORM_INVALID, "error");
      return;
    }
    await addBillingEntry({ description: form.description.trim(), entryType: form.entryType, ...numbers });
    setForm({ ...form, description: "", quantity: "1", rate: "0" });
  }

  async function createDraft() {
    const taken = uninvoiced(entries);
    if (taken.length === 0) {
      showToast("There are no uninvoiced entries", "error");
      return;
    }
    setDrafting(true);
    try {
      const { rate, subtotalPaise, totalPaise } = draftTotals(taken, gst);
      const invoice = await addInvoice({ taxRate: rate, subtotal: rupeesOf(subtotalPaise), totalBilled: rupeesOf(totalPaise), status: "Draft" });
      if (!invoice.ok) return;
      // One after the other, each answer checked: an entry whose update failed stays "Unbilled" and is said so.
      let still = 0;
      for (const entry of taken) {
        const result = await updateBillingStatus(entry.id, "Billed");
        if (!result.ok) still += 1;
      }
      if (still > 0) showToast(`Invoice ${invoice.invoiceNumber} created; ${still} entries are still Unbilled`, "error");
      else showToast("Draft invoice created from uninvoiced entries", "success");
    } finally {
      setDrafting(false);
    }
  }

  function setStatus(invoice: Invoice, status: string) {
    if (!(INVOICE_STATUSES as readonly string[]).includes(status)) {
      showToast("Unsupported invoice status", "error");
      return;
    }
    void updateInvoiceStatus(invoice.id, status);
  }

  function exportCsv() {
    downloadText(billingCsv(entries), billingFileName(activeMatter?.name), "text/csv;charset=utf-8");
  }

  return (
    <section className="bl-page" aria-labelledby="bl-heading">
      <header className="bl-header">
        <div>
          <h2 id="bl-heading">Matter Billing</h2>
          <p className="bl-muted">Local time, expense and invoice records for {activeMatter?.name || "the active matter"}</p>
        </div>
        <Button size="sm" onClick={exportCsv} disabled={entries.length === 0}>
          <Download size={14} aria-hidden="true" /> Export CSV
        </Button>
      </header>

      <form className="bl-form" aria-label="Add billing entry" onSubmit={submit} noValidate>
        <label className="bl-field bl-field--wide">
          <span>Description</span>
          <input
            required
            placeholder="Conference, drafting or filing fee"
            value={form.description}
            onChange={(e) => setForm({ ...form, description: e.target.value })}
          />
        </label>
        <label className="bl-field">
          <span>Type</span>
          <select value={form.entryType} onChange={(e) => setForm({ ...form, entryType: e.target.value })}>
            {TYPES.map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </select>
        </label>
        <label className="bl-field">
          <span>Quantity</span>
          <input type="number" min="0.01" step="0.01" value={form.quantity} onChange={(e) => setForm({ ...form, quantity: e.target.value })} />
        </label>
        <label className="bl-field">
          <span>Rate (INR)</span>
          <input type="number" min="0" step="0.01" value={form.rate} onChange={(e) => setForm({ ...form, rate: e.target.value })} />
        </label>
        <Button type="submit" variant="primary" className="bl-add">
          Add entry
        </Button>
      </form>

      {activeMatter?.billingError && (
        <LoadFailure what="Billing records" reason={activeMatter.billingError} retry={() => void loadBilling(activeMatter.id).catch(() => undefined)} />
      )}

      <div className="bl-columns">
        <section className="bl-card" aria-labelledby="bl-entries">
          <h3 id="bl-entries">Entries</h3>
          {loading ? (
            <p className="bl-muted" role="status">
              Loading billing records...
            </p>
          ) : entries.length === 0 ? (
            <p className="bl-muted">No billing entries recorded.</p>
          ) : (
            <ul className="bl-list" aria-label="Billing entries">
              {entries.map((entry) => (
                <li key={entry.id} className="bl-entry">
                  <div className="bl-entry-text">
                    <p className="bl-entry-title">{entry.description}</p>
                    <p className="bl-muted">
                      {entry.entryDate} | {entry.entryType} | {entry.quantity} x {formatRupees(entry.rate)}
                    </p>
                  </div>
                  <span className="bl-amount">{formatRupees(entry.totalAmount)}</span>
                  <span className={`bl-status bl-status--${entry.status.toLowerCase()}`}>{entry.status}</span>
                  <Button size="sm" variant="ghost" aria-label={`Remove ${entry.description}`} onClick={() => void removeBillingEntry(entry.id)}>
                    <Trash2 size={14} aria-hidden="true" /> Remove
                  </Button>
                </li>
              ))}
            </ul>
          )}
        </section>

        <section className="bl-card" aria-labelledby="bl-invoices">
          <h3 id="bl-invoices">Invoices</h3>
          <div className="bl-draft">
            <label className="bl-field">
              <span>GST rate</span>
              <input type="number" min="0" step="0.1" value={gst} onChange={(e) => setGst(e.target.value)} />
            </label>
            <Button size="sm" variant="primary" onClick={() => void createDraft()} disabled={drafting}>
              <FilePlus2 size={14} aria-hidden="true" /> Create draft
            </Button>
          </div>
          <p className="bl-subtotal">Uninvoiced subtotal: {formatPaise(sumPaise(open.map((e) => e.totalAmount)))}</p>
          {invoices.length === 0 ? (
            <p className="bl-muted">No invoices created.</p>
          ) : (
            <ul className="bl-list" aria-label="Invoices">
              {invoices.map((invoice) => (
                <li key={invoice.id} className="bl-invoice">
                  <div className="bl-entry-text">
                    <p className="bl-entry-title" title={invoice.invoiceNumber}>
                      {invoice.invoiceNumber}
                    </p>
                    <p className="bl-muted">Due {invoice.dueDate}</p>
                  </div>
                  <span className="bl-amount">{formatRupees(invoice.totalBilled)}</span>
                  <label>
                    <span className="ws-visually-hidden">Status for invoice {invoice.invoiceNumber}</span>
                    <select value={invoice.status} onChange={(e) => setStatus(invoice, e.target.value)}>
                      {INVOICE_STATUSES.map((status) => (
                        <option key={status} value={status}>
                          {status}
                        </option>
                      ))}
                    </select>
                  </label>
                </li>
              ))}
            </ul>
          )}
        </section>
      </div>
    </section>
  );
}
