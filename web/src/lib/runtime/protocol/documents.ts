// The protocol documents the interface carries, and the definitions each named check may name. A document not
// yet registered here leaves its check answering false for every name: there is no weaker check to fall back to.
import { CITATION_DOCUMENT } from "./citation-document.ts";
import { CONTEXT_DOCUMENT } from "./context-document.ts";
import { CORE_DOCUMENT } from "./core-document.ts";
import { DRAFTING_DOCUMENT } from "./drafting-document.ts";
import { MATTER_INTELLIGENCE_DOCUMENT } from "./matter-intelligence-document.ts";
import { definitionAddress, type ProtocolDocument } from "./notation.ts";
import { RESEARCH_DOCUMENT } from "./research-document.ts";

/** Every registered document; the validators are generated from these when the interface is built. */
export const PROTOCOL_DOCUMENTS: readonly ProtocolDocument[] = [
  CORE_DOCUMENT,
  CONTEXT_DOCUMENT,
  RESEARCH_DOCUMENT,
  CITATION_DOCUMENT,
  MATTER_INTELLIGENCE_DOCUMENT,
  DRAFTING_DOCUMENT,
];

export type CheckedDocument = "context" | "research" | "citation" | "matterIntelligence" | "drafting";

/** The definitions a check may name, by their addresses; the core document has no check of its own. */
export const CHECK_TABLES: Readonly<Record<CheckedDocument, ReadonlyMap<string, string>>> = {
  context: table(CONTEXT_DOCUMENT),
  // The generator capability is reached only as a member of a research result.
  research: table(RESEARCH_DOCUMENT, ["researchGeneratorCapability"]),
  citation: table(CITATION_DOCUMENT),
  matterIntelligence: table(MATTER_INTELLIGENCE_DOCUMENT),
  drafting: table(DRAFTING_DOCUMENT),
};

function table(document: ProtocolDocument, without: readonly string[] = []): ReadonlyMap<string, string> {
  return new Map(
    document.definitions
      .filter((name) => !without.includes(name))
      .map((name) => [name, definitionAddress(document.id, name)]),
  );
}

/** The address of every definition that has a schema: these are the validators the build generates. */
export function validatorAddresses(): string[] {
  return PROTOCOL_DOCUMENTS.flatMap((document) => {
    const defs = (document.schema.$defs ?? {}) as Record<string, unknown>;
    return document.definitions.filter((name) => name in defs).map((name) => definitionAddress(document.id, name));
  });
}
