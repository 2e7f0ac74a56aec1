// The client directory's pure parts: the CSV reader of the import with its column guess and limits, the records
// an import adds, initials, and the mail and telephone links (only for plain values).

export const CLIENT_FIELDS = ["name", "email", "phone", "company", "address"] as const;
export type ClientField = (typeof CLIENT_FIELDS)[number];
export type ColumnMapping = Record<ClientField, number>;

export const CSV_BYTE_LIMIT = 5 * 1024 * 1024;
export const CSV_ROW_LIMIT = 5000;
export const CSV_TOO_LARGE = "The CSV file is too large (limit 5 MB)";
export const CSV_TOO_MANY_ROWS = "The CSV file has more than 5,000 rows";

export const INITIAL_MAPPING: ColumnMapping = { name: 0, email: -1, phone: -1, company: -1, address: -1 };

/**
 * Rows of cells, read character by character: a doubled quote inside quotes is one quote, any other quote flips
 * the quoted state (also mid-cell), commas and line breaks end cells and rows only outside quotes, CR LF is one
 * break. Cells are trimmed; rows whose cells are all empty are dropped.
 */
export function parseCsv(text: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let cell = "";
  let quoted = false;
  const endCell = () => {
    row.push(cell.trim());
    cell = "";
  };
  const endRow = () => {
    endCell();
    if (row.some((c) => c !== "")) rows.push(row);
    row = [];
  };
  for (let i = 0; i < text.length; i += 1) {
    const ch = text[i];
    if (ch === '"') {
      if (quoted && text[i + 1] === '"') {
        cell += '"';
        i += 1;
      } else quoted = !quoted;
    } else if (!quoted && ch === ",") endCell();
    else if (!quoted && (ch === "\n" || ch === "\r")) {
      if (ch === "\r" && text[i + 1] === "\n") i += 1;
      endRow();
    } else cell += ch;
  }
  endRow();
  return rows;
}

export type CsvReading = { ok: true; headers: string[]; rows: string[][] } | { ok: false; message: string };

/** The header row and the data rows of a file's text (a leading byte-order mark dropped), within the row limit. */
export function readClientCsv(text: string): CsvReading {
  const [headers = [], ...rows] = parseCsv(text.replace(/^\uFEFF/, ""));
  if (rows.length > CSV_ROW_LIMIT) return { ok: false, message: CSV_TOO_MANY_ROWS };
  return { ok: true, headers, rows };
}

const RULES: [ClientField, string[]][] = [
  ["name", ["name"]],
  ["email", ["mail"]],
  ["phone", ["phone", "mobile", "contact"]],
  ["company", ["company", "organization"]],
  ["address", ["address", "location"]],
];

/** The first rule a header matches sets its field to the column; a later column wins. */
export function guessMapping(headers: string[]): ColumnMapping {
  const mapping = { ...INITIAL_MAPPING };
  headers.forEach((header, column) => {
    const lower = header.toLowerCase();
    const rule = RULES.find(([, words]) => words.some((word) => lower.includes(word)));
    if (rule) mapping[rule[0]] = column;
  });
  return mapping;
}

export type ClientValues = Record<ClientField, string>;

/** One record per row with a name; an ignored field, or a cell the row does not have, is "". */
export function clientsFromRows(rows: string[][], mapping: ColumnMapping): ClientValues[] {
  const cell = (row: string[], field: ClientField) => (mapping[field] >= 0 ? row[mapping[field]] ?? "" : "");
  return rows
    .filter((row) => cell(row, "name") !== "")
    .map((row) => Object.fromEntries(CLIENT_FIELDS.map((field) => [field, cell(row, field)])) as ClientValues);
}

export function initials(name: string | undefined): string {
  return (name ?? "")
    .split(" ")
    .filter(Boolean)
    .map((piece) => piece[0])
    .join("")
    .toUpperCase()
    .slice(0, 2);
}

/** "mailto:" only for an address with no "?", "&", ":" or blank; otherwise null (shown as text). */
export function mailHref(email: string): string | null {
  return /^[^\s?&:]+$/.test(email) ? `mailto:${email}` : null;
}

/** "tel:" only for digits, "+", "-" and blanks (dropped from the link); otherwise null. */
export function telHref(phone: string): string | null {
  return /^[\d+\- ]+$/.test(phone) && /\d/.test(phone) ? `tel:${phone.replace(/ /g, "")}` : null;
}
