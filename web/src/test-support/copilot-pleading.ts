// A bail application as a model writes one: its cause title, then numbered paragraphs after "SHOWETH". The
// copilot's tests use the short form; its benchmark grows the paragraphs, with the references a draft must lose,
// to the length it asks for.
export const PLEADING_CAPTION = [
  "IN THE COURT OF SESSIONS JUDGE, SAKET, NEW DELHI",
  "",
  "ANTICIPATORY BAIL APPLICATION NO. ____ OF 2025",
  "",
  "Ravi Kumar ... APPLICANT",
  "VERSUS",
  "State (NCT of Delhi) ... RESPONDENT",
  "",
  "APPLICATION UNDER SECTION 482 OF THE BNSS FOR GRANT OF ANTICIPATORY BAIL",
  "",
  "MOST RESPECTFULLY SHOWETH:",
].join("\n");

const PRAYER = "PRAYER\nIt is most respectfully prayed that this Hon'ble Court may grant anticipatory bail.";

export const PLEADING = `${PLEADING_CAPTION}\n1. That the applicant is a law-abiding citizen.\n2. That the FIR was registered on 3 May 2025.\n\n${PRAYER}`;

/** A pleading of about `length` characters, with an introduction before it and notes after it. */
export function longPleading(length: number): string {
  const paragraph = (n: number) =>
    `${n % 7 === 0 ? 1 : n}. That on ${(n % 28) + 1} March 2025 the applicant (see Document ${(n % 9) + 1}) attended the police station ` +
    `as directed under Section 35(3) BNSS, para 4.${n % 9}, and produced the ledger [Doc ${(n % 5) + 1}] before the officer; ` +
    "**the notice** was *complied with* in full, as the `call records` show.\n";
  let body = `Here is the application prepared from the matter files (Doc 1, Client Intake Notes).\n\n${PLEADING_CAPTION}\n`;
  for (let n = 1; body.length < length - 400; n += 1) body += paragraph(n);
  return `${body}\n${PRAYER}\n\nADVOCATE-ON-RECORD\n\n---\n### Next Steps\nShall I finalize this for filing?`;
}
