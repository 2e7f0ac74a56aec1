// Statute grounding for the local copilot: the question embedded by the NVIDIA inference API (the maker's
// cloud path first), the nearest sections of the statute index above a relevance threshold, each mapped to
// an act and a section, and the two renderings of the hits (the block the model is given, the table the chat
// shows). The page holds no provider key: the host attaches the user's stored keys to the vendors' own
// origins, and the maker's cloud path gets the session token.
import type { ProviderKeyFlags } from "../desktop-bridge";

export const MIN_RELEVANCE_SCORE = 0.38;
export const DEFAULT_TOP_K = 5;
export const EMBED_INPUT_CHARS = 2_000;
export const PROMPT_TEXT_CHARS = 3_000;
export const DEFAULT_EMBED_MODEL = "nvidia/nv-embed-v1";
export const NAMESPACE_EN = "statutes-en";
export const NAMESPACE_HI = "statutes-hi";

type Fetch = (input: RequestInfo | URL, init?: RequestInit) => Promise<Response>;
type Metadata = Record<string, unknown>;

export interface StatuteHit {
  id: string;
  score: number;
  namespace: string;
  actName: string;
  actSlug: string;
  actYear: string | number | null;
  sectionLabel: string;
  sectionNumber: string;
  title: string;
  text: string;
  recordType: string;
  isCurrent: boolean;
  predecessor: unknown;
  metadata: Metadata;
}

export interface StatuteRecord {
  actName: string;
  actSlug: string;
  actYear: string | number | null;
  sectionNumber: string;
  sectionLabel: string;
  defaultTitle: string;
  isCurrent: boolean;
}

export interface RetrieveOptions {
  namespace?: string;
  topK?: number;
  filter?: Record<string, unknown> | null;
  signal?: AbortSignal | null;
}

/** Which providers have a key the host can attach (`provider_keys_set`). */
export type { ProviderKeyFlags };

export interface StatuteRetrieverOptions {
  fetchImpl: Fetch;
  /** The NVIDIA inference API's base address. */
  nvidiaBase: string;
  /** The statute index's base address (its query path is "/query"). */
  indexBase: string;
  keys: () => Promise<ProviderKeyFlags>;
  /** The session's access token for the maker's cloud path, empty when signed out. */
  credential?: () => Promise<string>;
  embedModel?: string;
}

const ACTS: Record<string, { name: string; year: number; current: boolean }> = {
  "bnss-2023": { name: "Bharatiya Nagarik Suraksha Sanhita, 2023 (BNSS)", year: 2023, current: true },
  "bns-2023": { name: "Bharatiya Nyaya Sanhita, 2023 (BNS)", year: 2023, current: true },
  "bsa-2023": { name: "Bharatiya Sakshya Adhiniyam, 2023 (BSA)", year: 2023, current: true },
  constitution_of_india: { name: "Constitution of India", year: 1950, current: true },
  "crpc-1973": { name: "Code of Criminal Procedure, 1973 (CrPC)", year: 1973, current: false },
  "ipc-1860": { name: "Indian Penal Code, 1860 (IPC)", year: 1860, current: false },
  "iea-1872": { name: "Indian Evidence Act, 1872 (IEA)", year: 1872, current: false },
};
// Longest first, so that "bnss-2023" is not read as "bns-".
const SLUGS = Object.keys(ACTS).sort((a, b) => b.length - a.length);

const text = (value: unknown): string => (typeof value === "string" ? value : value == null ? "" : String(value));
const present = (value: unknown): boolean => value !== undefined && value !== null && value !== "";

export function isHindiQuery(question: string): boolean {
  return /[\u0900-\u097F]/.test(question);
}

export function resolveStatuteRecord(id: string, metadata: Metadata = {}): StatuteRecord {
  const key = text(present(metadata.parent_id) ? metadata.parent_id : id);
  const lower = key.toLowerCase();
  const slug = SLUGS.find((candidate) => lower.startsWith(candidate)) ?? text(metadata.act_slug).toLowerCase();
  const act = ACTS[slug];
  let sectionNumber = text(metadata.section_number).trim();
  let article = false;
  if (!sectionNumber) {
    const section = /-sec-([a-z0-9]+)/i.exec(key);
    const articleMatch = section ? null : /-art-([a-z0-9]+)/i.exec(key);
    if (section) sectionNumber = section[1].toUpperCase();
    else if (articleMatch) {
      sectionNumber = articleMatch[1].toUpperCase();
      article = true;
    }
  }
  const constitutional = article || slug === "constitution_of_india";
  const sectionLabel = sectionNumber ? `${constitutional ? "Article" : "Section"} ${sectionNumber}` : "";
  const actName = present(metadata.act_name) ? text(metadata.act_name) : act ? act.name : slug.toUpperCase();
  const actYear = present(metadata.act_year) ? (metadata.act_year as string | number) : act ? act.year : null;
  const defaultTitle = present(metadata.title) ? text(metadata.title) : article ? "Constitutional Mandate" : "Statutory Provision";
  const isCurrent = typeof metadata.is_current === "boolean" ? metadata.is_current : act ? act.current : true;
  return { actName, actSlug: slug, actYear, sectionNumber, sectionLabel, defaultTitle, isCurrent };
}

function mapHit(match: Record<string, unknown>, namespace: string): StatuteHit {
  const id = text(match.id);
  const metadata = (match.metadata && typeof match.metadata === "object" ? match.metadata : {}) as Metadata;
  const record = resolveStatuteRecord(id, metadata);
  const firstText = [metadata.text, metadata.search_text, metadata.content, metadata.body].find(present);
  return {
    id,
    score: typeof match.score === "number" ? match.score : 0,
    namespace,
    actName: record.actName,
    actSlug: record.actSlug,
    actYear: record.actYear,
    sectionLabel: record.sectionLabel,
    sectionNumber: record.sectionNumber || text(metadata.section_number),
    title: text([metadata.title, metadata.title_hi, record.defaultTitle].find(present)),
    text: text(firstText),
    recordType: present(metadata.record_type) ? text(metadata.record_type) : id.includes("chunk") ? "child" : "parent",
    isCurrent: record.isCurrent,
    predecessor: present(metadata.predecessor) ? metadata.predecessor : null,
    metadata,
  };
}

function actOf(hit: StatuteHit): string {
  return hit.actName || (hit.actSlug ? hit.actSlug.toUpperCase() : "") || "Indian Statute";
}

function provisionOf(hit: StatuteHit, fallback: string): string {
  if (hit.sectionLabel) return hit.sectionLabel;
  if (hit.sectionNumber) return `Section ${hit.sectionNumber}`;
  return fallback;
}

export function formatAuthoritiesForPrompt(hits: readonly StatuteHit[]): string {
  if (hits.length === 0) return "";
  const lines = [
    "--- VERIFIED STATUTORY AUTHORITIES (PINECONE RAG) ---",
    "The following official legal provisions were dynamically retrieved from the verified Indian Legal Corpus and must strictly ground your legal reasoning, citations, statutory interpretation, and court pleading grounds:",
  ];
  hits.forEach((hit, index) => {
    const title = hit.title ? `: ${hit.title}` : "";
    const relevance = Number.isFinite(hit.score) ? ` (Relevance: ${Math.round(hit.score * 100)}%)` : "";
    lines.push("", `### [Authority ${index + 1}: ${actOf(hit)} — ${provisionOf(hit, "General Provision")}${title}]${relevance}`);
    let identifier = `- **Record Identifier**: \`${hit.id}\``;
    if (present(hit.metadata.act_category)) identifier += ` | Category: ${text(hit.metadata.act_category)}`;
    if (present(hit.metadata.chapter)) identifier += ` | ${text(hit.metadata.chapter)}`;
    lines.push(identifier);
    if (present(hit.predecessor)) lines.push(`- **Predecessor Mapping**: ${text(hit.predecessor)}`);
    lines.push(
      hit.isCurrent
        ? "- **Enforcement Status**: CURRENT LAW (Enforced 2024–Present)"
        : "- **Enforcement Status**: HISTORICAL/PREDECESSOR LAW",
    );
    const statutory = hit.text.trim();
    if (statutory) lines.push("- **Statutory Text**:", "```", statutory.slice(0, PROMPT_TEXT_CHARS), "```");
  });
  lines.push(
    "",
    "MANDATORY INSTRUCTION: Cite these exact statutory sections and integrate their verified wording in your analysis, grounds, or draft. Do NOT invent or substitute alternate section numbers.",
    "--- END OF VERIFIED STATUTORY AUTHORITIES ---",
  );
  return lines.join("\n");
}

// Table cells hold index text: a bar or a line break would break the row.
const cell = (value: string) => value.replace(/\|/g, "\\|").replace(/[\r\n]+/g, " ");

export function formatGroundingAccordion(hits: readonly StatuteHit[]): string {
  if (hits.length === 0) return "";
  const noun = hits.length > 1 ? "provisions" : "provision";
  const lines = [
    '<details class="cp-grounding-details">',
    `<summary>📚 <strong>Statutory Database Grounding (Pinecone RAG • ${hits.length} verified ${noun})</strong></summary>`,
    "",
    `> **Pinecone Index**: \`ombra-legal\` | **Namespace**: \`${hits[0]?.namespace || NAMESPACE_EN}\` | **Vector Similarity**: \`nv-embed-v1 (4096-dim)\``,
    "",
    "| Act / Sanhita | Provision | Subject Matter | Relevance Score |",
    "| :--- | :--- | :--- | :--- |",
  ];
  for (const hit of hits) {
    const subject = hit.title || (hit.isCurrent ? "Current Enforced Provision" : "Predecessor Provision");
    const score = Number.isFinite(hit.score) ? `\`${(hit.score * 100).toFixed(1)}%\`` : "`Direct Citation`";
    lines.push(`| **${cell(actOf(hit))}** | \`${cell(provisionOf(hit, hit.id))}\` | ${cell(subject)} | ${score} |`);
  }
  lines.push("", "</details>");
  return lines.join("\n");
}

async function responseText(response: Response): Promise<string> {
  try {
    return await response.text();
  } catch {
    return "";
  }
}

export class PineconeLegalRetriever {
  private readonly options: StatuteRetrieverOptions;

  constructor(options: StatuteRetrieverOptions) {
    this.options = options;
  }

  async embedQuery(question: string, signal?: AbortSignal | null): Promise<number[]> {
    const keys = await this.options.keys();
    if (!keys.nvidia) throw new Error("missing_nvidia_api_key");
    const body = JSON.stringify({
      model: this.options.embedModel ?? DEFAULT_EMBED_MODEL,
      input: [question.slice(0, EMBED_INPUT_CHARS)],
      input_type: "query",
      encoding_format: "float",
      truncate: "END",
    });
    const token = this.options.credential ? await this.options.credential().catch(() => "") : "";
    const attempts: Array<[string, Record<string, string>]> = [
      ["/nvidia-nim/v1/embeddings", token ? { Authorization: `Bearer ${token}` } : {}],
      [`${this.options.nvidiaBase}/v1/embeddings`, {}],
    ];
    let status = "network";
    let detail = "";
    for (const [url, extra] of attempts) {
      let response: Response;
      try {
        response = await this.options.fetchImpl(url, {
          method: "POST",
          headers: { "Content-Type": "application/json", ...extra },
          body,
          signal: signal ?? undefined,
        });
      } catch (error) {
        if (signal?.aborted) throw error;
        status = "network";
        detail = error instanceof Error ? error.message : String(error);
        continue;
      }
      if (response.ok) {
        const answer = (await response.json().catch(() => null)) as { data?: Array<{ embedding?: unknown }> } | null;
        const embedding = answer?.data?.[0]?.embedding;
        if (!Array.isArray(embedding)) throw new Error("invalid_embedding_response_structure");
        return embedding as number[];
      }
      status = String(response.status);
      detail = await responseText(response);
    }
    throw new Error(`nvidia_embed_error_${status}: ${detail}`);
  }

  async queryVectorStore(
    vector: number[],
    { namespace = NAMESPACE_EN, topK = DEFAULT_TOP_K, filter = null, signal = null }: RetrieveOptions = {},
  ): Promise<Array<Record<string, unknown>>> {
    const keys = await this.options.keys();
    if (!keys.pinecone) throw new Error("missing_pinecone_api_key");
    const body: Record<string, unknown> = { vector, topK, includeMetadata: true, namespace };
    if (filter && typeof filter === "object" && Object.keys(filter).length > 0) body.filter = filter;
    const response = await this.options.fetchImpl(`${this.options.indexBase}/query`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Pinecone-API-Version": "2025-01" },
      body: JSON.stringify(body),
      signal: signal ?? undefined,
    });
    if (!response.ok) throw new Error(`pinecone_query_error_${response.status}: ${await responseText(response)}`);
    const answer = (await response.json()) as { matches?: unknown };
    return Array.isArray(answer?.matches) ? (answer.matches as Array<Record<string, unknown>>) : [];
  }

  async retrieve(question: string, options: RetrieveOptions = {}): Promise<StatuteHit[]> {
    const trimmed = question.trim();
    if (!trimmed) return [];
    const namespace = options.namespace ?? (isHindiQuery(trimmed) ? NAMESPACE_HI : NAMESPACE_EN);
    try {
      const vector = await this.embedQuery(trimmed, options.signal);
      const matches = await this.queryVectorStore(vector, {
        namespace,
        topK: options.topK ?? DEFAULT_TOP_K,
        filter: options.filter ?? null,
        signal: options.signal ?? null,
      });
      return matches
        .filter((match) => (typeof match.score === "number" ? match.score : 0) >= MIN_RELEVANCE_SCORE)
        .map((match) => mapHit(match, namespace));
    } catch (error) {
      console.warn("[PineconeLegalRetriever] Retrieval degraded gracefully:", error instanceof Error ? error.message : error);
      return [];
    }
  }
}

let shared: PineconeLegalRetriever | null = null;

/** The one retriever of the interface, made on first use. */
export function getStatuteRetriever(make: () => StatuteRetrieverOptions): PineconeLegalRetriever {
  shared ??= new PineconeLegalRetriever(make());
  return shared;
}
