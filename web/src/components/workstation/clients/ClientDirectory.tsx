// The client directory: the workspace's clients, searchable, with a profile of the selected one (contacts and the
// matters linked to it), dialogs to add, edit and delete a client, the CSV import, and shortcuts to open a linked
// matter or start a new one for the client. It holds no records: it reads the store and writes through it.
import { Building2, Mail, MapPin, Pencil, Phone, Plus, Trash2, Upload, Users } from "lucide-react";
import { useEffect, useMemo, useState, type FormEvent, type ReactNode } from "react";
import type { ClientRecord } from "../../../lib/matter";
import { Button } from "../../primitives/Button";
import { useMatter, type MatterSummary } from "../matter";
import { ClientDialog } from "./ClientDialog";
import { ClientImportDialog } from "./ClientImportDialog";
import { initials, mailHref, telHref } from "./client-csv";
import "./clients.css";

type FormValues = { name: string; email: string; phone: string; company: string; address: string };
const EMPTY_FORM: FormValues = { name: "", email: "", phone: "", company: "", address: "" };

const formOf = (client: ClientRecord | null): FormValues =>
  client
    ? { name: client.name ?? "", email: client.email ?? "", phone: client.phone ?? "", company: client.company ?? "", address: client.address ?? "" }
    : EMPTY_FORM;

function matches(client: ClientRecord, search: string): boolean {
  if (!search.trim()) return true;
  const needle = search.toLowerCase();
  return [client.name, client.company, client.email].some((text) => (text ?? "").toLowerCase().includes(needle));
}

function Contact({ label, icon, value, href }: { label: string; icon: ReactNode; value: string; href: string | null }) {
  return (
    <div className="cd-contact">
      <span className="cd-contact-icon">{icon}</span>
      <div>
        <p className="cd-contact-label">{label}</p>
        {!value ? <p className="cd-muted">None</p> : href ? <a href={href}>{value}</a> : <p>{value}</p>}
      </div>
    </div>
  );
}

function ClientEditor({ mode, client, onClose, onAdded }: { mode: "add" | "edit"; client: ClientRecord | null; onClose(): void; onAdded(id: string): void }) {
  const { addClient, updateClient, showToast } = useMatter();
  const [form, setForm] = useState<FormValues>(() => formOf(mode === "edit" ? client : null));
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);
  const adding = mode === "add";

  async function submit(event: FormEvent) {
    event.preventDefault();
    setMessage("");
    setBusy(true);
    let failure = "";
    if (!form.name.trim()) failure = "Client name is required";
    else if (adding) {
      const result = await addClient(form);
      if (result.ok) {
        onAdded(result.id);
        onClose();
      } else failure = "Failed to add client";
    } else if (client) {
      const result = await updateClient(client.id, form);
      if (result.ok) onClose();
      else failure = "Failed to update client";
    }
    if (failure) {
      setMessage(failure);
      showToast(failure, "error");
    }
    setBusy(false);
  }

  const field = (name: keyof FormValues) => ({
    value: form[name],
    onChange: (event: { target: { value: string } }) => setForm({ ...form, [name]: event.target.value }),
  });
  return (
    <ClientDialog title={adding ? "Add New Client Profile" : "Edit Client Profile"} onClose={onClose}>
      <form className="cd-form" onSubmit={submit} noValidate>
        <label className="cd-field">
          <span>Client Name *</span>
          <input required placeholder={adding ? "e.g. Asha Rao" : undefined} {...field("name")} />
        </label>
        <label className="cd-field">
          <span>Company / Organization</span>
          <input placeholder={adding ? "e.g. Rao Textiles Pvt. Ltd." : undefined} {...field("company")} />
        </label>
        <div className="cd-form-row">
          <label className="cd-field">
            <span>Email Address</span>
            <input type="email" placeholder={adding ? "e.g. asha@example.in" : undefined} {...field("email")} />
          </label>
          <label className="cd-field">
            <span>Phone Number</span>
            <input placeholder={adding ? "e.g. +91 98100 12345" : undefined} {...field("phone")} />
          </label>
        </div>
        <label className="cd-field">
          <span>Billing Address</span>
          <textarea rows={3} placeholder={adding ? "Address details..." : undefined} {...field("address")} />
        </label>
        {message && (
          <p className="cd-message" role="alert">
            {message}
          </p>
        )}
        <div className="cd-dialog-actions">
          <Button onClick={onClose}>Cancel</Button>
          <Button type="submit" variant="primary" disabled={busy}>
            {busy ? "Saving..." : adding ? "Add Client" : "Save Changes"}
          </Button>
        </div>
      </form>
    </ClientDialog>
  );
}

function DeleteDialog({ client, onClose }: { client: ClientRecord; onClose(): void }) {
  const { deleteClient, showToast } = useMatter();
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);
  async function confirm() {
    setMessage("");
    setBusy(true);
    const result = await deleteClient(client.id);
    setBusy(false);
    if (result.ok) onClose();
    else {
      setMessage("Failed to delete client");
      showToast("Failed to delete client", "error");
    }
  }
  return (
    <ClientDialog
      title="Delete client?"
      description={`Are you sure you want to delete client “${client.name || "Unnamed Client"}”? This will disconnect them from all cases.`}
      onClose={onClose}
    >
      {message && (
        <p className="cd-message" role="alert">
          {message}
        </p>
      )}
      <div className="cd-dialog-actions">
        <Button onClick={onClose}>Cancel</Button>
        <Button variant="danger" onClick={() => void confirm()} disabled={busy}>
          {busy ? "Deleting..." : "Delete Client"}
        </Button>
      </div>
    </ClientDialog>
  );
}

function LinkedMatters({ client, linked }: { client: ClientRecord; linked: MatterSummary[] }) {
  const { createMatter, switchMatter, showToast } = useMatter();
  const name = client.name || "Client";

  function open(matter: MatterSummary) {
    void switchMatter(matter.id);
    window.dispatchEvent(new CustomEvent("ombra-set-view", { detail: "overview" }));
    showToast(`Switched workspace to case: ${matter.name || "Untitled Matter"}`, "info");
  }

  function startCase() {
    const answer = window.prompt(`Enter matter/case name for ${name}:`, "New Arbitration Case");
    if (!answer || !answer.trim()) return;
    void createMatter(answer.trim(), { clientId: client.id, clientName: client.name, category: "General", status: "Active" });
    showToast(`Created matter pre-linked to ${name}`, "success");
  }

  return (
    <section className="cd-linked" aria-label="Linked matters">
      <div className="cd-linked-head">
        <h3>Linked Cases &amp; Active Matters ({linked.length})</h3>
        <Button size="sm" onClick={startCase}>
          <Plus size={14} aria-hidden="true" /> Open New Case
        </Button>
      </div>
      {linked.length === 0 ? (
        <p className="cd-muted">No active case matters linked to this client. Open a new case to link it.</p>
      ) : (
        <ul className="cd-matter-list">
          {linked.map((matter) => {
            const status = matter.status || "Active";
            return (
              <li key={matter.id}>
                <button type="button" className="cd-matter" onClick={() => open(matter)}>
                  <span className="cd-matter-name">{matter.name || "Untitled Matter"}</span>
                  <span className="cd-muted">
                    {matter.court || "Arbitration Forum"} · {matter.type || matter.category || "General"}
                  </span>
                  <span className={`cd-pill ${status === "Active" ? "cd-pill--active" : "cd-pill--warning"}`}>{status}</span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

export function ClientDirectory() {
  const { clients, matters, clientsStatus, clientsError, reloadClients } = useMatter();
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [search, setSearch] = useState("");
  const [editor, setEditor] = useState<"add" | "edit" | null>(null);
  const [importing, setImporting] = useState(false);
  const [deleting, setDeleting] = useState<ClientRecord | null>(null);

  const listed = useMemo(() => clients.filter((client) => matches(client, search)), [clients, search]);
  const linkedCount = useMemo(() => {
    const counts = new Map<string, number>();
    for (const matter of matters) if (matter.clientId) counts.set(matter.clientId, (counts.get(matter.clientId) ?? 0) + 1);
    return counts;
  }, [matters]);

  useEffect(() => {
    if (!listed.some((client) => client.id === selectedId)) setSelectedId(listed[0]?.id ?? null);
  }, [listed, selectedId]);

  const selected = listed.find((client) => client.id === selectedId) ?? listed[0] ?? null;
  const linked = selected ? matters.filter((matter) => matter.clientId === selected.id) : [];
  const loading = clientsStatus === "idle" || clientsStatus === "loading";

  return (
    <div className="cd-root">
      <div className="cd-panes">
        <section className="cd-directory" aria-label="Clients directory">
          <div className="cd-directory-head">
            <h2>Clients Directory</h2>
            <div className="cd-directory-actions">
              <Button size="sm" onClick={() => setImporting(true)}>
                <Upload size={14} aria-hidden="true" /> Import CSV
              </Button>
              <Button size="sm" variant="primary" onClick={() => setEditor("add")}>
                <Plus size={14} aria-hidden="true" /> Add Client
              </Button>
            </div>
          </div>
          <label className="cd-search">
            <span className="ws-visually-hidden">Search clients</span>
            <input type="search" placeholder="Search by name, company, email..." value={search} onChange={(event) => setSearch(event.target.value)} />
          </label>
          {clientsStatus === "failed" ? (
            <div className="cd-state" role="alert">
              <p>Clients could not be loaded: {clientsError}</p>
              <Button size="sm" onClick={() => void reloadClients()}>
                Try Again
              </Button>
            </div>
          ) : loading && clients.length === 0 ? (
            <p className="cd-state" role="status">
              Loading clients...
            </p>
          ) : listed.length === 0 ? (
            <p className="cd-state">No clients found.</p>
          ) : (
            <ul className="cd-cards" aria-label="Clients">
              {listed.map((client) => {
                const count = linkedCount.get(client.id) ?? 0;
                const pressed = client.id === selected?.id;
                return (
                  <li key={client.id}>
                    <button
                      type="button"
                      className={`cd-card${pressed ? " cd-card--selected" : ""}`}
                      aria-pressed={pressed}
                      onClick={() => setSelectedId(client.id)}
                    >
                      <span className="cd-avatar" aria-hidden="true">
                        {initials(client.name)}
                      </span>
                      <span className="cd-card-text">
                        <span className="cd-card-name">{client.name || "Unnamed Client"}</span>
                        {client.company && <span className="cd-muted">{client.company}</span>}
                      </span>
                      {count > 0 && (
                        <span className="cd-count" aria-label={`${count} linked matters`}>
                          {count}
                        </span>
                      )}
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
        </section>

        <section className="cd-profile" aria-label="Client profile">
          {selected ? (
            <>
              <header className="cd-profile-head">
                <span className="cd-avatar cd-avatar--large" aria-hidden="true">
                  {initials(selected.name)}
                </span>
                <div className="cd-profile-title">
                  <h2>{selected.name || "Unnamed Client"}</h2>
                  {selected.company && (
                    <p className="cd-muted">
                      <Building2 size={14} aria-hidden="true" /> {selected.company}
                    </p>
                  )}
                </div>
                <div className="cd-profile-actions">
                  <Button size="sm" onClick={() => setEditor("edit")}>
                    <Pencil size={14} aria-hidden="true" /> Edit Profile
                  </Button>
                  <Button size="sm" variant="danger" onClick={() => setDeleting(selected)}>
                    <Trash2 size={14} aria-hidden="true" /> Delete
                  </Button>
                </div>
              </header>
              <div className="cd-contacts">
                <Contact label="Email Address" icon={<Mail size={16} aria-hidden="true" />} value={selected.email} href={mailHref(selected.email)} />
                <Contact label="Phone Number" icon={<Phone size={16} aria-hidden="true" />} value={selected.phone} href={telHref(selected.phone)} />
                {selected.address && <Contact label="Address" icon={<MapPin size={16} aria-hidden="true" />} value={selected.address} href={null} />}
              </div>
              <LinkedMatters client={selected} linked={linked} />
            </>
          ) : (
            <div className="cd-empty">
              <Users size={36} aria-hidden="true" />
              <p className="cd-empty-kicker">Clients</p>
              <h3>No Client Selected</h3>
              <p className="cd-muted">Create a client card or select one from the directory sidebar.</p>
            </div>
          )}
        </section>
      </div>

      {editor && <ClientEditor mode={editor} client={selected} onClose={() => setEditor(null)} onAdded={setSelectedId} />}
      {importing && <ClientImportDialog onClose={() => setImporting(false)} />}
      {deleting && <DeleteDialog client={deleting} onClose={() => setDeleting(null)} />}
    </div>
  );
}
