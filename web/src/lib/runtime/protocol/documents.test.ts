// @vitest-environment node
import { describe, expect, it } from "vitest";
import { createProtocolAjv } from "../../../../scripts/runtime-validators";
import {
  citationReport,
  citationTask,
  copilotAnswer,
  copilotProposal,
  copilotTask,
  researchResult,
  researchTask,
} from "../../../test-support/runtime-contracts";
import { canonicalJson } from "../canonical";
import { isCitationMessage, isResearchMessage } from "../checks";
import { CITATION_DOCUMENT } from "./citation-document.ts";
import { CONTEXT_DOCUMENT } from "./context-document.ts";
import { definitionAddress } from "./notation.ts";
import { RESEARCH_DOCUMENT } from "./research-document.ts";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any
const edit = (value: Json, change: (v: Json) => void): Json => {
  const copy = structuredClone(value);
  change(copy);
  return copy;
};
const fresh = createProtocolAjv();

const researchCases: [string, string, Json, boolean][] = [
  ["a copilot turn of 16,384 characters", "copilotTurn", { turn: 1, role: "user", content: "x".repeat(16_384) }, true],
  ["a copilot turn of 16,385 characters", "copilotTurn", { turn: 1, role: "user", content: "x".repeat(16_385) }, false],
  ["a task accepting result version 1", "copilotProposalTask", edit(copilotTask(), (t) => (t.acceptedResultVersions = [1])), false],
  ["a task accepting version 2 twice", "copilotProposalTask", edit(copilotTask(), (t) => (t.acceptedResultVersions = [2, 2])), false],
  ["a task offering a route not in the table", "copilotProposalTask", edit(copilotTask(), (t) => (t.availableProposalRoutes = ["ask"])), false],
  ["a proposal id of 9 characters", "copilotProposalResult", edit(copilotProposal(copilotTask()), (r) => (r.proposal.proposalId = "proposal:")), false],
  ["an intent whose route and task type disagree", "copilotProposalResult", edit(copilotProposal(copilotTask()), (r) => (r.proposal.intent.targetTaskType = "legal.research") && (r.proposal.intent.route = "draft")), false],
  ["an answer with a member of the proposal form", "copilotProposalResult", { ...copilotAnswer(copilotTask()), proposal: {} }, false],
  ["an answer of result version 1", "copilotProposalResult", { ...copilotAnswer(copilotTask()), resultVersion: 1 }, false],
  ["an older refusal", "legacyCopilotProposalResult", { protocolVersion: 1, interactionId: "i", proposalOnly: true, retention: "none", turnsUsed: 2, outcome: "no_proposal", reason: "Unclear." }, true],
  ["a research task of version 2", "legalResearchTask", { ...researchTask(), taskVersion: "2" }, false],
  ["a research task without its request", "legalResearchTask", { ...researchTask(), researchRequest: undefined }, false],
  ["a result with an issue node of 65 children", "researchResult", edit(researchResult(), (r) => (r.issueTree[0].children = Array.from({ length: 65 }, (_, i) => ({ issueId: `c${i}`, question: "?", children: [] })))), false],
  ["a result of 4,097 log entries", "researchResult", researchResult(1, 4_097), false],
  ["a result of 1,025 propositions", "researchResult", edit(researchResult(1_024), (r) => r.propositionTable.push(r.propositionTable[0])), false],
  ["evidence that may instruct", "researchResult", edit(researchResult(), (r) => (r.evidenceBundle.evidence[0].instructionTrust = "trusted")), false],
];

const citationCases: [string, string, Json, boolean][] = [
  ["a task of two input references", "citationVerificationTask", edit(citationTask(), (t) => t.inputReferences.push(t.inputReferences[0])), false],
  ["a task whose reference is no research result", "citationVerificationTask", edit(citationTask(), (t) => (t.inputReferences[0].kind = "draft")), false],
  ["a facet set whose support is the passage facet", "citationFacetSet", edit(citationReport(citationTask()).citationVerifications[0].facets, (f) => (f.support.facet = "passage")), false],
  ["a confidence that overrides failed facets", "calibratedVerificationConfidence", { ...citationReport(citationTask()).confidence, facetFailureOverride: true }, false],
  ["a report without proposition findings", "citationVerificationReport", { ...citationReport(citationTask()), propositionFindings: [] }, false],
  ["a report without receipts", "citationVerificationReport", { ...citationReport(citationTask()), receipts: [] }, false],
  ["a report of 4,097 occurrences", "citationVerificationReport", edit(citationReport(citationTask()), (r) => (r.occurrences = Array.from({ length: 4_097 }, () => r.occurrences[0]))), false],
  ["a label outside the ten", "citationVerificationReport", { ...citationReport(citationTask()), verificationStatus: "verified" }, false],
];

describe("the research and citation documents", () => {
  it.each(researchCases)("isResearchMessage: %s", (_name, definition, value, expected) => {
    expect(isResearchMessage(definition, value)).toBe(expected);
    const plain = JSON.parse(JSON.stringify(value));
    expect(fresh.getSchema(definitionAddress(RESEARCH_DOCUMENT.id, definition))!(plain)).toBe(expected);
  });

  it.each(citationCases)("isCitationMessage: %s", (_name, definition, value, expected) => {
    expect(isCitationMessage(definition, value)).toBe(expected);
    expect(fresh.getSchema(definitionAddress(CITATION_DOCUMENT.id, definition))!(value)).toBe(expected);
  });

  it("names the definitions of both documents; the generator capability and the cloud's own records answer false", () => {
    expect(RESEARCH_DOCUMENT.definitions).toHaveLength(37);
    expect(CITATION_DOCUMENT.definitions).toHaveLength(36);
    const capability = { providerId: "p", modelId: "m", capabilityDescriptorDigest: `sha256:${"a".repeat(64)}`, evaluationDigest: `sha256:${"b".repeat(64)}`, promptTemplateVersion: "1" };
    expect(fresh.getSchema(definitionAddress(RESEARCH_DOCUMENT.id, "researchGeneratorCapability"))!(capability)).toBe(true);
    expect(isResearchMessage("researchGeneratorCapability", capability)).toBe(false);
    expect(isCitationMessage("verifierSelection", {})).toBe(false);
  });

  it("keeps the progress member of a run record equal to the citation document's progress", () => {
    const defs = (schema: Json) => schema.$defs as Json;
    expect(canonicalJson(defs(CONTEXT_DOCUMENT.schema).citationProgress)).toBe(
      canonicalJson(defs(CITATION_DOCUMENT.schema).citationVerificationProgressMetadata),
    );
  });
});
