// What the command palette lists: its fixed commands and templates, the recent searches, and one search of the
// matters and of every matter's documents, conversations, drafts and reviewed research notes, cut to a few
// entries per group.
import { documentQuery } from "./phrase";
import { snippetText } from "./snippet";

export type PaletteAction =
  | { type: "set-query"; query: string }
  | { type: "navigate"; view: string; matterId?: string }
  | { type: "create-matter"; name?: string }
  | { type: "switch-matter"; matterId: string }
  | {
      type: "open-document";
      matterId: string;
      documentId: string;
      documentVersionId: string;
      page?: number;
      paragraph?: number;
      passage?: string;
    }
  | { type: "open-conversation"; matterId: string; conversationId: string }
  | { type: "open-draft"; matterId: string; draftId: string };

export interface PaletteEntry {
  id: string;
  group: string;
  label: string;
  detail: string;
  snippet?: string;
  status?: string;
  action?: PaletteAction;
  /** Extra words that a fixed command is found by. */
  keywords?: string[];
}

export const GROUP_CAP = 5;
export const TOTAL_CAP = 30;
export const DOCUMENT_HITS_PER_MATTER = 12;
export const RECENTS_KEY = "tessaron_global_search_recents_v1";
export const RECENTS_LIMIT = 5;
export const SEARCH_UNAVAILABLE = "Search services are temporarily unavailable.";

const VIEW_COMMANDS: [string, string][] = [
  ["overview", "Workspace overview"],
  ["evidence", "Evidence and chronology"],
  ["drafting", "Drafting canvas"],
  ["research", "Research notebook"],
  ["copilot", "Copilot conversations"],
  ["intelligence", "Matter Intelligence"],
  ["calendar", "Court calendar"],
  ["clients", "Client directory"],
  ["graph", "Case graph"],
];

const TEMPLATES: [string, string][] = [
  ["criminal-bail", "Criminal Bail Application"],
  ["commercial-contract", "Commercial Contract Review"],
  ["writ-petition", "Writ Petition (Art. 226)"],
  ["civil-recovery", "Civil Suit Recovery"],
  ["consumer-complaint", "Consumer Complaint"],
  ["family", "Matrimonial / Family"],
];

/** The sixteen fixed entries: quick create, the nine views and the six matter templates. */
export const FIXED_COMMANDS: readonly PaletteEntry[] = [
  {
    id: "command:new-matter",
    group: "Commands",
    label: "Create new matter",
    detail: "Quick create",
    keywords: ["new", "matter", "create"],
    action: { type: "create-matter" },
  },
  ...VIEW_COMMANDS.map(([view, label]) => ({
    id: `command:${view}`,
    group: "Commands",
    label,
    detail: "Open view",
    keywords: [view, "open", "navigate"],
    action: { type: "navigate" as const, view },
  })),
  ...TEMPLATES.map(([key, name]) => ({
    id: `template:${key}`,
    group: "Templates",
    label: `New: ${name}`,
    detail: "Matter template",
    keywords: [name, "new", "create", "template"],
    action: { type: "create-matter" as const, name },
  })),
];

/** Text of any value with its HTML tags blanked and white space collapsed. */
export function normalizeText(value: unknown): string {
  if (value === undefined || value === null) return "";
  return String(value)
    .replace(/<[^>]*>/g, " ")
    .replace(/\s+/g, " ")
    .trim();
}

const lower = (text: string) => text.toLocaleLowerCase();

/** The query as it is matched: trimmed and lowercased. */
export const normalizeQuery = (query: string) => lower(query.trim());

/** True when any of the fields, normalised and lowercased, contains the (normalised) query. */
export function matchesAny(query: string, fields: unknown[]): boolean {
  return fields.some((field) => lower(normalizeText(field)).includes(query));
}

const SNIPPET_LEAD = 45;
const SNIPPET_LENGTH = 150;

/** 150 characters around the first place of the query, with "..." where text was cut off. */
export function snippetOf(value: unknown, query: string): string | undefined {
  const text = normalizeText(value);
  if (!text) return undefined;
  const at = lower(text).indexOf(query);
  const start = at < 0 ? 0 : Math.max(0, at - SNIPPET_LEAD);
  const end = start + SNIPPET_LENGTH;
  return `${start > 0 ? "..." : ""}${text.slice(start, end)}${end < text.length ? "..." : ""}`;
}

/** The element id of an entry's option. */
export const optionId = (entryId: string) => `global-search-option-${entryId.replace(/[^A-Za-z0-9_-]/g, "-")}`;

/** The shown name of a group. */
export const groupTitle = (group: string) => (group === "Research" ? "Reviewed Research" : group);

// ---- recent searches ----

export function readRecents(storage: Storage | undefined = globalThis.localStorage): string[] {
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(RECENTS_KEY) ?? "null");
    if (!Array.isArray(parsed)) return [];
    return parsed.filter((item): item is string => typeof item === "string").slice(0, RECENTS_LIMIT);
  } catch {
    return [];
  }
}

/** Puts the trimmed query first (dropping an earlier copy) and stores at most five. */
export function rememberQuery(query: string, storage: Storage | undefined = globalThis.localStorage): void {
  const text = query.trim();
  if (!text) return;
  const next = [text, ...readRecents(storage).filter((item) => item !== text)].slice(0, RECENTS_LIMIT);
  try {
    storage?.setItem(RECENTS_KEY, JSON.stringify(next));
  } catch {
    // A full or refused storage keeps the old list.
  }
}

/** The entries of a blank query: the recent searches, then the first twelve fixed commands. */
export function initialEntries(recents: string[]): PaletteEntry[] {
  return [
    ...recents.map((query) => ({
      id: `recent:${query}`,
      group: "Recent searches",
      label: query,
      detail: "Search again",
      action: { type: "set-query" as const, query },
    })),
    ...FIXED_COMMANDS.slice(0, 12),
  ];
}

// ---- one search ----

export interface SearchMatter {
  id: string;
  name?: string;
  category?: string;
  type?: string;
  clientName?: string;
  caseNumber?: string;
  status?: string;
}

export interface CopilotLister {
  list(matterId: string, principalId: string, query: string, signal?: AbortSignal): Promise<unknown[]>;
}

/** What one search reads: the matter data layer's list and lookups, and the copilot service when there is one. */
export interface SearchSources {
  matters: SearchMatter[];
  activeMatterId: string | null;
  searchMatterDocuments(matterId: string, query: string, options: { limit: number; signal: AbortSignal }): Promise<unknown[]>;
  listMatterDrafts(matterId: string, signal: AbortSignal): Promise<unknown[]>;
  listMatterResearch(matterId: string, signal: AbortSignal): Promise<unknown[]>;
  copilot?: CopilotLister | null;
  principalId?: string;
}

export class SearchCancelled extends Error {
  constructor() {
    super("Search cancelled");
    this.name = "AbortError";
  }
}

type Row = Record<string, unknown>;
const rowsOf = (value: unknown): Row[] => (Array.isArray(value) ? value.filter((r): r is Row => !!r && typeof r === "object") : []);
const textField = (value: unknown) => (typeof value === "string" || typeof value === "number" ? String(value) : "");

function documentEntries(matterId: string, hits: Row[], query: string): PaletteEntry[] {
  const entries: PaletteEntry[] = [];
  for (const hit of hits) {
    if (hit.matterId !== undefined && hit.matterId !== matterId) continue;
    const documentId = textField(hit.documentId);
    const versionId = textField(hit.documentVersionId) || textField(hit.versionId);
    if (!documentId || !versionId) continue;
    const page = typeof hit.page === "number" ? hit.page : undefined;
    // The index's markers and an exact window's cut words are taken away before the palette cuts its own.
    const asked = documentQuery(query);
    const plain = typeof hit.snippet === "string" ? snippetText(hit.snippet, asked.exact ? asked.query : null) : undefined;
    const snippet = snippetOf(plain ?? hit.passage ?? hit.text, query);
    const passage = normalizeText(hit.passage) || snippet;
    entries.push({
      id: `document:${documentId}:${textField(hit.id) || (page !== undefined ? String(page) : "") || versionId}`,
      group: "Documents",
      label: normalizeText(hit.documentName) || "Document",
      detail: page !== undefined ? `Page ${page}` : "Document passage",
      snippet,
      action: {
        type: "open-document",
        matterId,
        documentId,
        documentVersionId: versionId,
        ...(page !== undefined ? { page } : {}),
        ...(typeof hit.paragraph === "number" ? { paragraph: hit.paragraph } : {}),
        ...(passage ? { passage } : {}),
      },
    });
  }
  return entries;
}

function conversationEntries(matterId: string, conversations: Row[], query: string): PaletteEntry[] {
  const entries: PaletteEntry[] = [];
  for (const c of conversations) {
    if (c.matterId !== matterId) continue;
    const id = textField(c.id);
    if (!id) continue;
    const action: PaletteAction = { type: "open-conversation", matterId, conversationId: id };
    const turns = rowsOf(c.turns).map((turn) => turn.content);
    const title = normalizeText(c.title);
    if (matchesAny(query, [c.title, ...turns])) {
      entries.push({
        id: `conversation:${id}`,
        group: "Conversations",
        label: title || "Conversation",
        detail: normalizeText(c.stage) || "Copilot",
        snippet: snippetOf([c.title, ...turns].map(normalizeText).join(" "), query),
        action,
      });
    }
    const research = c.research && typeof c.research === "object" ? (c.research as Row) : null;
    if (!research) continue;
    const followUps = Array.isArray(research.followUps) ? research.followUps : [];
    if (matchesAny(query, [research.summary, ...followUps])) {
      entries.push({
        id: `research:${id}`,
        group: "Research",
        label: `Research: ${title}`,
        detail: `${normalizeText(research.coverage)} coverage`,
        snippet: snippetOf(research.summary, query),
        action,
      });
    }
    for (const authority of rowsOf(research.authorities)) {
      if (!matchesAny(query, [authority.id, authority.role, authority.authorityClass])) continue;
      entries.push({
        id: `authority:${id}:${textField(authority.id)}`,
        group: "Authorities",
        label: normalizeText(authority.id),
        detail: `${normalizeText(authority.authorityClass)} · ${normalizeText(authority.role)}`,
        action,
      });
    }
  }
  return entries;
}

function draftEntries(matterId: string, drafts: Row[], query: string): PaletteEntry[] {
  return drafts
    .filter((d) => textField(d.id) && matchesAny(query, [d.title, d.content]))
    .map((d) => ({
      id: `draft:${textField(d.id)}`,
      group: "Drafts",
      label: normalizeText(d.title) || "Untitled draft",
      detail: typeof d.versionNumber === "number" ? `Version ${d.versionNumber}` : "Version",
      snippet: snippetOf(d.content, query),
      action: { type: "open-draft" as const, matterId, draftId: textField(d.id) },
    }));
}

function noteEntries(matterId: string, notes: Row[], query: string): PaletteEntry[] {
  return notes
    .filter((n) => textField(n.id) && n.reviewStatus === "approved" && matchesAny(query, [n.content, n.source]))
    .map((n) => ({
      id: `research-note:${textField(n.id)}`,
      group: "Research",
      label: normalizeText(n.source) || "Reviewed research note",
      detail: "Matter research",
      snippet: snippetOf(n.content, query),
      action: { type: "navigate" as const, view: "research", matterId },
    }));
}

function matterEntries(matters: SearchMatter[], query: string): PaletteEntry[] {
  return matters
    .filter((m) => matchesAny(query, [m.name, m.category, m.type, m.clientName, m.caseNumber]))
    .map((m) => ({
      id: `matter:${m.id}`,
      group: "Matters",
      label: normalizeText(m.name) || "Untitled matter",
      detail: normalizeText(m.category) || normalizeText(m.type) || "General",
      status: m.status,
      action: { type: "switch-matter" as const, matterId: m.id },
    }));
}

/** The fixed commands that match the query by label, detail or keywords. */
export const matchingCommands = (query: string) =>
  FIXED_COMMANDS.filter((entry) => matchesAny(query, [entry.label, entry.detail, ...(entry.keywords ?? [])]));

/**
 * Takes candidates in order, skipping empty ones and repeated ids, at most five a group and thirty in all; the
 * groups follow the order of their first entries.
 */
export function capEntries(candidates: (PaletteEntry | null | undefined)[]): PaletteEntry[] {
  const taken = new Set<string>();
  const groups = new Map<string, PaletteEntry[]>();
  let count = 0;
  for (const entry of candidates) {
    if (count >= TOTAL_CAP) break;
    if (!entry || !entry.id || taken.has(entry.id)) continue;
    const group = groups.get(entry.group) ?? [];
    if (group.length >= GROUP_CAP) continue;
    group.push(entry);
    groups.set(entry.group, group);
    taken.add(entry.id);
    count += 1;
  }
  return [...groups.values()].flat();
}

/** One search of a non-blank query; rejects with SearchCancelled when the signal aborts meanwhile. */
export async function searchEverything(rawQuery: string, sources: SearchSources, signal: AbortSignal): Promise<PaletteEntry[]> {
  const query = normalizeQuery(rawQuery);
  const ids = sources.matters.map((m) => m.id);
  if (sources.activeMatterId && !ids.includes(sources.activeMatterId)) ids.unshift(sources.activeMatterId);

  let made = 0;
  let failed = 0;
  const ask = (run: () => Promise<unknown>): Promise<Row[]> => {
    made += 1;
    let started: Promise<unknown>;
    try {
      started = run();
    } catch (failure) {
      started = Promise.reject(failure);
    }
    return started.then(rowsOf, () => {
      failed += 1;
      return [];
    });
  };
  const perMatter = ids.map((matterId) => {
    const copilot = sources.copilot;
    return Promise.all([
      ask(() => sources.searchMatterDocuments(matterId, query, { limit: DOCUMENT_HITS_PER_MATTER, signal })),
      copilot ? ask(() => copilot.list(matterId, sources.principalId ?? "", query, signal)) : Promise.resolve([]),
      ask(() => sources.listMatterDrafts(matterId, signal)),
      ask(() => sources.listMatterResearch(matterId, signal)),
    ]);
  });
  const answers = await Promise.all(perMatter);
  if (signal.aborted) throw new SearchCancelled();
  if (made > 0 && failed === made) throw new Error(SEARCH_UNAVAILABLE);

  const found = ids.flatMap((matterId, index) => {
    const [hits, conversations, drafts, notes] = answers[index];
    return [
      ...documentEntries(matterId, hits, query),
      ...conversationEntries(matterId, conversations, query),
      ...draftEntries(matterId, drafts, query),
      ...noteEntries(matterId, notes, query),
    ];
  });
  return capEntries([...matchingCommands(query), ...matterEntries(sources.matters, query), ...found]);
}
