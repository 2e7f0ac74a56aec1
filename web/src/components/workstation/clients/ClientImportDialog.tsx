// The bulk import of clients from a CSV spreadsheet: choose or drop a file, map its columns to the client's fields,
// then add the clients one after the other. A file over 5 MB or with more than 5,000 rows is refused before any
// client is added; while running the dialog counts the clients added, and a failure says how many were.
import { FileSpreadsheet } from "lucide-react";
import { useId, useState, type DragEvent } from "react";
import { Button } from "../../primitives/Button";
import { useMatter } from "../matter";
import { ClientDialog } from "./ClientDialog";
import {
  CLIENT_FIELDS,
  clientsFromRows,
  CSV_BYTE_LIMIT,
  CSV_TOO_LARGE,
  guessMapping,
  INITIAL_MAPPING,
  readClientCsv,
  type ClientField,
  type ColumnMapping,
} from "./client-csv";

const FIELD_LABELS: Record<ClientField, string> = {
  name: "Client Name (Required)",
  email: "Email Address",
  phone: "Phone Number",
  company: "Company Name",
  address: "Billing Address",
};

interface ImportState {
  file: File | null;
  headers: string[];
  rows: string[][];
  mapping: ColumnMapping;
}

const FRESH: ImportState = { file: null, headers: [], rows: [], mapping: INITIAL_MAPPING };

async function textOfFile(file: File): Promise<string> {
  if (typeof file.text === "function") return file.text();
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result ?? ""));
    reader.onerror = () => reject(reader.error);
    reader.readAsText(file);
  });
}

export function ClientImportDialog({ onClose }: { onClose(): void }) {
  const { addClient, showToast } = useMatter();
  const [state, setState] = useState<ImportState>(FRESH);
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const [dragging, setDragging] = useState(false);
  const id = useId();

  const fail = (text: string) => {
    setMessage(text);
    showToast(text, "error");
  };

  async function choose(file: File | undefined) {
    if (!file) return;
    setMessage("");
    if (file.size > CSV_BYTE_LIMIT) {
      setState(FRESH);
      fail(CSV_TOO_LARGE);
      return;
    }
    let text: string;
    try {
      text = await textOfFile(file);
    } catch {
      fail("Failed to read CSV file");
      return;
    }
    const reading = readClientCsv(text);
    if (!reading.ok) {
      setState(FRESH);
      fail(reading.message);
      return;
    }
    setState({ file, headers: reading.headers, rows: reading.rows, mapping: guessMapping(reading.headers) });
  }

  function drop(event: DragEvent) {
    event.preventDefault();
    setDragging(false);
    void choose(event.dataTransfer.files?.[0]);
  }

  async function perform() {
    setMessage("");
    setBusy(true);
    try {
      if (state.rows.length === 0) return fail("No rows to import");
      if (state.mapping.name < 0) return fail("Name mapping is required");
      const records = clientsFromRows(state.rows, state.mapping);
      setProgress({ done: 0, total: records.length });
      for (const [index, record] of records.entries()) {
        const result = await addClient(record);
        if (!result.ok) return fail(`Failed to import clients: ${index} of ${records.length} added`);
        setProgress({ done: index + 1, total: records.length });
      }
      showToast(`Imported ${records.length} clients successfully!`, "success");
      setState(FRESH);
      onClose();
    } finally {
      setBusy(false);
      setProgress(null);
    }
  }

  const close = () => {
    if (busy) return;
    setState(FRESH);
    onClose();
  };

  return (
    <ClientDialog title="Import clients from CSV" description="Select a CSV file, then map its columns before importing." onClose={close} wide>
      {!state.file ? (
        <>
          <label
            className={`cd-dropzone${dragging ? " cd-dropzone--over" : ""}`}
            onDragOver={(event) => {
              event.preventDefault();
              setDragging(true);
            }}
            onDragLeave={() => setDragging(false)}
            onDrop={drop}
          >
            <FileSpreadsheet size={28} aria-hidden="true" />
            <input
              type="file"
              accept=".csv,text/csv"
              aria-label="Client CSV file"
              className="cd-file-input"
              onChange={(event) => {
                void choose(event.target.files?.[0]);
                event.target.value = "";
              }}
            />
            <strong>Select a Client CSV spreadsheet</strong>
            <span>or drag and drop it here</span>
            <span className="cd-muted">Supports columns for Name, Email, Phone, Company, Address</span>
          </label>
          {message && (
            <p className="cd-message" role="alert">
              {message}
            </p>
          )}
        </>
      ) : (
        <>
          <div className="cd-import-file">
            <span>
              Selected: {state.file.name || "CSV File"} ({state.rows.length} rows detected)
            </span>
            <Button
              size="sm"
              variant="ghost"
              disabled={busy}
              onClick={() => {
                setState(FRESH);
                setMessage("");
              }}
            >
              Change file
            </Button>
          </div>
          <fieldset className="cd-mapping" disabled={busy}>
            <legend>Map spreadsheet columns</legend>
            {CLIENT_FIELDS.map((field) => (
              <label key={field} className="cd-field">
                <span>{FIELD_LABELS[field]}</span>
                <select
                  value={state.mapping[field]}
                  onChange={(event) => setState({ ...state, mapping: { ...state.mapping, [field]: Number(event.target.value) } })}
                >
                  <option value={-1}>-- Ignore Field --</option>
                  {state.headers.map((header, column) => (
                    <option key={column} value={column}>
                      Column {column + 1}: {header}
                    </option>
                  ))}
                </select>
              </label>
            ))}
          </fieldset>
          {progress && (
            <p className="cd-progress" role="status" id={`${id}-progress`}>
              Imported {progress.done} of {progress.total}
            </p>
          )}
          {message && (
            <p className="cd-message" role="alert">
              {message}
            </p>
          )}
          <div className="cd-dialog-actions">
            <Button onClick={close} disabled={busy}>
              Cancel
            </Button>
            <Button variant="primary" onClick={() => void perform()} disabled={busy}>
              {busy ? "Importing..." : "Perform Import"}
            </Button>
          </div>
        </>
      )}
    </ClientDialog>
  );
}
