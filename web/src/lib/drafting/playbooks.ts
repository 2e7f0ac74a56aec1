// The clause library of the drafting workspace: eleven fixed entries, each with a risk note and one clause per
// stance. Inserting an entry puts the text of the chosen stance into the draft as plain text.
export type Stance = "vendor" | "buyer" | "neutral";
export const STANCES: Stance[] = ["vendor", "buyer", "neutral"];

export interface PlaybookEntry {
  title: string;
  risk: string;
  clauses: Record<Stance, string>;
}

const same = (text: string): Record<Stance, string> => ({ vendor: text, buyer: text, neutral: text });

const NON_FILING = (what: string) =>
  `That the Applicant has not filed any other or similar ${what} before this Hon'ble Court or the High Court of Delhi, and no such application is pending.`;

export const PLAYBOOKS: PlaybookEntry[] = [
  {
    title: "Mandatory Non-Filing Declaration (Bail & Petitions)",
    risk: "Mandatory in Delhi High Court & District Court Registry; omission causes registry filing defect.",
    clauses: {
      vendor: NON_FILING("anticipatory bail application"),
      buyer: NON_FILING("anticipatory bail application"),
      neutral: NON_FILING("application seeking anticipatory bail"),
    },
  },
  {
    title: "Dual-Source Verification Clause (Knowledge vs. Legal Advice)",
    risk: "Required by Delhi High Court Rules (Vol III); must demarcate facts based on personal knowledge from legal advice.",
    clauses: same(
      "VERIFICATION: Verified at New Delhi on this ____ day of ________, 2026, that the contents of paragraphs ____ to ____ are true and correct " +
        "to my personal knowledge derived from the records maintained by me, and the contents of paragraphs ____ to ____ are based on legal " +
        "advice received and believed to be true. No part of it is false and nothing material has been concealed therefrom.\n\n____________________\nDEPONENT",
    ),
  },
  {
    title: "Synopsis & List of Dates Template",
    risk: "Mandatory preliminary sheet required by Delhi Registry before cause title and main application.",
    clauses: same(
      "### SYNOPSIS & LIST OF DATES\n| Date | Particulars & Relevant Events | Annexure |\n| ____ | ____ | Annexure A-1 |\n| ____ | ____ | Annexure A-2 |\n| ____ | Filing of the present application | Main Pleading |",
    ),
  },
  {
    title: "Index of Annexures Schedule",
    risk: "Required by court registry for document verification and page numbering.",
    clauses: same(
      "INDEX OF ANNEXURES\n| Annexure No. | Description of Document | Page No. |\n| A-1 | Copy of the FIR | ____ |\n| A-2 | Copy of the notice under Section 35(3) BNSS | ____ |\n| A-3 | Relevant emails, records or technical logs | ____ |",
    ),
  },
  {
    title: "Triple Test Safeguards (Sushila Aggarwal; Gurbaksh Singh Sibbia)",
    risk: "Demonstrates zero flight risk, zero evidence tampering, and zero witness influence.",
    clauses: same(
      "That the Applicant satisfies the triple test: the Applicant has deep roots in society and presents no flight risk; the relevant records are " +
        "digital and already secured with the investigating agency; and the Applicant undertakes not to influence any witness or tamper with the evidence.",
    ),
  },
  {
    title: "Section 35(3) BNSS Notice Compliance & Custodial Protection",
    risk: "Relies on Satender Kumar Antil (2022) and Arnesh Kumar (2014) to protect a compliant accused from arrest.",
    clauses: same(
      "That the Applicant has received the notice under Section 35(3) BNSS, 2023, will cooperate with the investigation and appear before the " +
        "Investigating Officer as directed, and in terms of that section and Satender Kumar Antil v. CBI (2022), no arrest may be made without written, specific reasons.",
    ),
  },
  {
    title: "Section 63 BSA Digital Evidence Inadmissibility",
    risk: "Challenges electronic records/logs lacking the mandatory certificate under Section 63 BSA / 65B IEA.",
    clauses: same(
      "That the electronic logs and server records relied upon by the prosecution are inadmissible for want of a certificate under Section 63 of " +
        "the Bharatiya Sakshya Adhiniyam, 2023, as held by the Supreme Court in Arjun Panditrao Khotkar v. Kailash Kushanrao Gorantyal, (2020) 7 SCC 1.",
    ),
  },
  {
    title: "Indemnity",
    risk: "Scope, procedure, exclusions and cap should reflect the represented party and insurance position.",
    clauses: {
      vendor:
        "The Indemnifying Party shall indemnify the other Party against direct losses finally awarded on claims brought by third parties to the extent " +
        "arising from its material breach, wilful misconduct or breach of applicable law, subject to the liability cap and the claim procedure in this Agreement.",
      buyer:
        "The Service Provider shall indemnify the Client, its directors and employees against all losses arising from breach of applicable law, " +
        "infringement of intellectual property, breach of confidentiality, fraud, gross negligence or wilful misconduct, subject to prompt notice and control of the defence.",
      neutral:
        "Each Party shall indemnify the other against claims brought by third parties arising from its material breach, gross negligence, wilful " +
        "misconduct or breach of applicable law, subject to prompt notice, mitigation and control of the defence.",
    },
  },
  {
    title: "Dispute resolution",
    risk: "Specify seat separately from venue; the seat determines supervisory court jurisdiction.",
    clauses: {
      vendor:
        "Any dispute not resolved within thirty days shall be referred to a sole arbitrator mutually appointed under the Arbitration and Conciliation " +
        "Act, 1996. The seat and venue shall be the city named in the Commercial Schedule, whose courts shall have supervisory jurisdiction. The language shall be English.",
      buyer:
        "Any dispute not resolved within thirty days shall be referred to a sole arbitrator mutually appointed under the Arbitration and Conciliation " +
        "Act, 1996. The seat and venue shall be the Client's city, whose courts shall have supervisory jurisdiction. The language shall be English.",
      neutral:
        "Any dispute not resolved within thirty days shall be referred to a sole arbitrator mutually appointed under the Arbitration and Conciliation " +
        "Act, 1996, with the seat and venue in the city named in the Commercial Schedule, whose courts shall supervise. The language shall be English.",
    },
  },
  {
    title: "Limitation of liability",
    risk: "Choose a rational rupee or fee-linked cap and identify carve-outs; an exclusion may not protect fraud or liabilities that cannot lawfully be limited.",
    clauses: {
      vendor:
        "Neither Party is liable for indirect or consequential loss. The Service Provider's aggregate liability shall not exceed the fees paid or " +
        "payable in the twelve months before the event giving rise to the claim, except for fraud, wilful misconduct and liabilities that cannot lawfully be limited.",
      buyer:
        "Neither Party is liable for indirect or consequential loss. The cap on liability shall not apply to fraud, wilful misconduct, breach of " +
        "confidentiality, infringement of intellectual property, the indemnities, or liabilities that cannot lawfully be limited.",
      neutral:
        "Neither Party is liable for indirect or consequential loss. Each Party's aggregate liability shall not exceed the fees paid or payable in " +
        "the twelve months before the event giving rise to the claim, except for fraud, wilful misconduct and liabilities that cannot lawfully be limited.",
    },
  },
  {
    title: "Taxes, stamp duty and registration",
    risk: "GST/TDS treatment, place of supply, stamp duty and registration depend on transaction and State law.",
    clauses: {
      vendor:
        "The fees are exclusive of GST, which the Client shall pay against a valid tax invoice. The Client may deduct TDS as required by law and shall " +
        "furnish the certificate. Stamping and registration costs shall be borne as allocated in the Commercial Schedule.",
      buyer:
        "The fees include all taxes, with GST shown separately on a valid tax invoice. The Client may deduct TDS as required by law and shall furnish " +
        "the certificate. Stamping and registration costs shall be borne as allocated in the Commercial Schedule.",
      neutral:
        "GST shall be payable against a valid tax invoice and TDS deducted as required by law with its certificate furnished. Both Parties shall " +
        "ensure stamping and registration under the applicable Central or State law, at the cost allocated in the Commercial Schedule.",
    },
  },
];
