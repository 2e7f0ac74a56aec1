// The statute citator's transition tables from the three older criminal codes to the codes that replaced them,
// and the lookup that suggests the newer section. A suggestion is a reference-table mapping, never a verification.

export interface Transition {
  section: string;
  note?: string;
}

export type TransitionTable = Readonly<Record<string, Transition>>;

/** Builds a table from "old→new" pairs and the notes of the entries that changed materially. */
function table(pairs: string, notes: Record<string, string>): TransitionTable {
  const entries: Record<string, Transition> = {};
  for (const pair of pairs.trim().split(/\s+/)) {
    const [old, section] = pair.split("→");
    entries[old] = notes[old] === undefined ? { section } : { section, note: notes[old] };
  }
  return Object.freeze(entries);
}

export const IPC_TO_BNS = table(
  `120A→61(1) 120B→61(2) 121→147 124A→152 141→189 147→191 148→191(2) 149→190 166→209 167→210 171→218 171A→169
   299→100 300→101 302→103 304→105 304A→106 304B→80 306→108 307→109 308→110 310→111 319→114 320→114 323→115(2)
   324→115(2) 325→115(2) 326→117 326A→118(1) 326B→118(2) 354→74 354A→75 354B→76 354C→77 354D→78 363→137(2)
   366→139 375→63 376→64 376A→66 376AB→65(2) 376B→67 376C→68 376D→70(1) 376DA→70(2) 376DB→70(2) 378→303(1)
   379→303(2) 383→308(1) 384→308(2) 390→309(1) 392→309(4) 395→310(1) 396→310(2) 397→310(3) 405→316(1)
   406→316(2) 408→316(3) 409→316(5) 415→318(1) 417→318(2) 420→318(4) 425→324(1) 426→324(2) 463→336 465→338
   467→340(2) 468→341 471→344 499→356(1) 500→356(2) 503→351(1) 504→352 506→351(2) 507→351(3)`,
  {
    "124A": "Sedition renamed 'Acts endangering sovereignty'. Scope broadened.",
    "302": "Punishment for murder; BNS section 101 defines murder, while section 103 provides punishment.",
    "304A": "Negligent act causing death. Medical negligence exception added in BNS proviso.",
    "326A": "Acid attack: Minimum 10 years. BNS maintains same.",
    "375": "Rape definition expanded to include oral sex acts explicitly.",
    "376": "General punishment for rape; repeat-offender punishment is addressed separately in BNS section 71.",
    "376AB": "Rape of girl under 12: Death penalty added in BNS.",
    "376DB": "Gang rape of under-18: Death penalty added.",
    "409": "BNS section 316(5) covers breach of trust by a public servant or by a banker, merchant, factor, broker, attorney or agent; verify the accused's pleaded capacity.",
    "420": "Cheating and dishonestly inducing delivery of property.",
  },
);

export const CRPC_TO_BNSS = table(
  `61→68 70→77 73→80 91→94 93→96 94→97 100→103 154→173 155→174 156→175 157→176 161→180 162→181 163→182 164→183
   165→185 167→187 173→193 190→210 197→218 200→223 204→227 207→230 235→258 248→271 360→395 374→415 378→419
   379→420 389→430 436→478 436A→479 437→480 438→482 439→483 482→528`,
  {
    "100": "Search of premises: BNSS adds mandatory video recording.",
    "154": "Information in cognizable cases, including provision for information by electronic communication.",
    "161": "Witness statement: BNSS allows audio-video recording.",
    "164": "Confessional statement: BNSS adds mandatory electronic recording.",
    "167": "Police custody remains capped in aggregate but may be authorised in parts during the statutory initial period; verify the exact offence and custody timeline.",
    "173": "Report of police officer on completion of investigation; do not confuse this mapping with default-bail custody periods.",
    "436": "Bailable offences: Bail as of right. Identical.",
    "436A": "Bail after half sentence: Extended to undertrials.",
    "437": "Bail in non-bailable: Court discretion retained. BNSS adds video conferencing.",
    "438": "Direction for grant of bail to a person apprehending arrest.",
    "439": "Special powers of the High Court and Court of Session regarding bail.",
    "482": "Inherent powers of HC: Identical. Most important provision retained.",
  },
);

export const IEA_TO_BSA = table(
  `3→2 17→15 24→22 25→23 26→24 27→25 45→39 65A→57 65B→63 101→96 102→97 103→98 106→106 113A→117 114A→119`,
  {
    "25": "Confession to police: BSA retains inadmissibility rule.",
    "27": "Discovery statement: BSA retains. Critical in criminal trials.",
    "45": "Expert opinion: BSA explicitly includes electronic/digital experts.",
    "65A": "Electronic evidence: BSA completely rewrites — now Section 57-63.",
    "65B": "Electronic evidence certificate: BSA 63. Certificate requirements updated.",
    "106": "Special knowledge: Identical.",
    "113A": "Suicide within 7 years of marriage: BSA retains presumption.",
    "114A": "Rape — lack of consent presumed: BSA retains.",
  },
);

export interface ActChoice {
  value: string;
  option: string;
  act: string;
}

/** The acts a citation may name, the default first; `act` is the text stored with the citation. */
export const ACT_CHOICES: readonly ActChoice[] = [
  { value: "IPC", option: "IPC (Old)", act: "Indian Penal Code" },
  { value: "CrPC", option: "CrPC (Old)", act: "Code of Criminal Procedure" },
  { value: "IEA", option: "IEA (Old)", act: "Indian Evidence Act" },
  { value: "BNS", option: "BNS (New)", act: "BNS" },
  { value: "BNSS", option: "BNSS (New)", act: "Bharatiya Nagarik Suraksha Sanhita" },
  { value: "BSA", option: "BSA (New)", act: "Bharatiya Sakshya Adhiniyam" },
  { value: "Constitution", option: "Constitution", act: "Constitution of India" },
];

export interface Suggestion {
  section: string;
  code: "BNS" | "BNSS" | "BSA";
  note?: string;
}

/** The section as the tables key it: a leading "s." or "section" (any case) and its blanks taken off the very
 * start of the typed text, then the blanks at both ends. */
export function sectionKey(section: string): string {
  return section.replace(/^(?:s\.|section)\s*/i, "").trim();
}

function lookUp(entries: TransitionTable, key: string, code: Suggestion["code"]): Suggestion | null {
  if (!Object.hasOwn(entries, key)) return null;
  const entry = entries[key];
  return entry.note === undefined ? { section: entry.section, code } : { section: entry.section, code, note: entry.note };
}

/** The newer section for an old-code section, or null. The tables are tried in order; a miss lets the next run. */
export function resolveStatuteTransition(actChoice: string, section: string, actText: string): Suggestion | null {
  const key = sectionKey(section);
  if (!key) return null;
  const code = `${actChoice} ${actText}`.toLowerCase();
  const has = (...words: string[]) => words.some((word) => code.includes(word));
  return (
    (has("ipc", "indian penal code") ? lookUp(IPC_TO_BNS, key, "BNS") : null) ??
    (has("crpc", "code of criminal procedure") ? lookUp(CRPC_TO_BNSS, key, "BNSS") : null) ??
    (has("iea", "indian evidence act", "evidence act") ? lookUp(IEA_TO_BSA, key, "BSA") : null)
  );
}
