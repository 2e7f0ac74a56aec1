// @vitest-environment node
import { describe, expect, it } from "vitest";
import { createProtocolAjv } from "../../../scripts/runtime-validators";
import * as m from "../../test-support/runtime-protocol";
import {
  getSchemaValidator,
  isContextMessage,
  isDraftingMessage,
  isMatterIntelligenceMessage,
} from "./checks";
import { stripNullMembers } from "./null-members";
import { CONTEXT_DOCUMENT } from "./protocol/context-document";
import { CORE_DOCUMENT } from "./protocol/core-document";
import { definitionAddress } from "./protocol/notation";

type Value = Record<string, unknown>;
const change = (value: Value, edit: (v: Value) => void): Value => {
  edit(value);
  return value;
};
const astral = (n: number) => "\u{1F600}".repeat(n); // n code points, 2n UTF-16 units

// The same documents compiled afresh in this process: the generated validators must answer as they do.
const fresh = createProtocolAjv();
const freshAnswer = (address: string, value: unknown) => fresh.getSchema(address)!(value) === true;

type Case = [string, string, Value, boolean];
const contextCases: Case[] = [
  ["a request of 1,024 documents and entities", "contextAssemblyRequest", m.contextAssemblyRequest(1_024, 1_024), true],
  ["a request of 1,025 documents", "contextAssemblyRequest", m.contextAssemblyRequest(1_025, 0), false],
  ["a request of 1,025 entities", "contextAssemblyRequest", m.contextAssemblyRequest(0, 1_025), false],
  ...([
    ["maxItems", 1_024, 1_025],
    ["maxBytes", 10_000_000, 10_000_001],
    ["maxTokens", 2_500_000, 2_500_001],
    ["minItems", 1_024, 1_025],
  ] as const).flatMap(([limit, at, past]): Case[] => [
    [`${limit} at ${at}`, "contextAssemblyRequest", change(m.contextAssemblyRequest(), (v) => ((v.limits as Value)[limit] = at)), true],
    [`${limit} at ${past}`, "contextAssemblyRequest", change(m.contextAssemblyRequest(), (v) => ((v.limits as Value)[limit] = past)), false],
    [`${limit} at 0`, "contextAssemblyRequest", change(m.contextAssemblyRequest(), (v) => ((v.limits as Value)[limit] = 0)), false],
  ]),
  ["a request with a member it does not list", "contextAssemblyRequest", { ...m.contextAssemblyRequest(), extra: 1 }, false],
  ["a result with a conflict of two items", "contextAssemblyResult", m.contextAssemblyResult(), true],
  ["a conflict of one distinct id named twice", "contextAssemblyResult",
    change(m.contextAssemblyResult(), (v) => ((v.conflicts as Value[])[0].itemIds = ["item-0", "item-0"])), false],
  ["a conflict of one item", "contextAssemblyResult",
    change(m.contextAssemblyResult(), (v) => ((v.conflicts as Value[])[0].itemIds = ["item-0"])), false],
  ["a manifest of 1,024 items", "desktopContextManifest", m.contextManifest(1_024), true],
  ["a manifest of 1,025 items", "desktopContextManifest", m.contextManifest(1_025), false],
  ["a manifest without input revisions", "desktopContextManifest", { ...m.contextManifest(), inputRevisions: [] }, false],
  ["a manifest item with a policy not approved", "desktopContextManifest",
    change(m.contextManifest(), (v) => (((v.items as Value[])[0].policy as Value).policyApproved = false)), false],
  ["desktopVersion 1.2.9", "protocolNegotiationRequest", m.negotiationRequest(), true],
  ["desktopVersion 1.2", "protocolNegotiationRequest", { ...m.negotiationRequest(), desktopVersion: "1.2" }, false],
  ["a workflow version list of 17", "protocolNegotiationRequest",
    { ...m.negotiationRequest(), supportedWorkflowVersions: { a: Array.from({ length: 17 }, (_, i) => `${i}`) } }, false],
  ["a negotiation result", "protocolNegotiationResult", m.negotiationResult(), true],
  ["a negotiation result below a three-part minimum version", "protocolNegotiationResult", { ...m.negotiationResult(), minimumDesktopVersion: "1" }, false],
  ["a negotiation result of 65 workflow versions", "protocolNegotiationResult",
    { ...m.negotiationResult(), selectedWorkflowVersions: Object.fromEntries(Array.from({ length: 65 }, (_, i) => [`w${i}`, "1"])) }, false],
  ["a receipt without its signature", "protocolNegotiationResult",
    change(m.negotiationResult(), (v) => delete (v.negotiationReceipt as Value).signature), false],
  ["an egress gate input", "egressGateInput", m.egressGateInput(), true],
  ["an egress gate input of 1,025 disclosures", "egressGateInput",
    change(m.egressGateInput(), (v) => ((v.payload as Value).disclosureManifest = Array.from({ length: 1_025 }, () => m.egressDecision().disclosureManifest))), false],
  ["a disclosure of an unknown sensitivity", "egressGateInput",
    change(m.egressGateInput(), (v) => (((v.payload as Value).disclosureManifest as Value[])[0].sensitivity = "secret")), false],
  ["a page of 256 events", "progressPage", m.progressPage(256), true],
  ["a page of 257 events", "progressPage", m.progressPage(257), false],
  ["an event state of 64 characters", "progressPage",
    change(m.progressPage(), (v) => ((v.events as Value[])[0].state = "s".repeat(64))), true],
  ["an event state of 65 characters", "progressPage",
    change(m.progressPage(), (v) => ((v.events as Value[])[0].state = "s".repeat(65))), false],
  ["an event type outside the twelve", "progressPage",
    change(m.progressPage(), (v) => ((v.events as Value[])[0].eventType = "running")), false],
  ["an event at sequence 0", "progressPage", change(m.progressPage(), (v) => ((v.events as Value[])[0].sequence = 0)), false],
  ["a host record, nulls stripped", "runOutboxRecord", stripNullMembers(m.hostRunRecord()) as Value, true],
  ["a host record with its nulls", "runOutboxRecord", m.hostRunRecord(), false],
  ["a paused record", "runOutboxRecord", { ...(stripNullMembers(m.hostRunRecord()) as Value), state: "paused" }, true],
  ["a record in a cloud state", "runOutboxRecord", { ...(stripNullMembers(m.hostRunRecord()) as Value), state: "running" }, false],
  ["a record with times separated by T and t", "runOutboxRecord",
    { ...(stripNullMembers(m.hostRunRecord()) as Value), createdAt: "2025-03-01T09:30:00Z", updatedAt: "2025-03-01t09:30:00.5+01:00" }, true],
  ...["2025-03-01\t09:30:00Z", "2025-03-01T09:30:00+0100", "2025-03-01T09:30:00+01", "2025-03-01T25:30:00Z", "2025-02-29 09:30:00Z"].map(
    (time): Case => [`a record time of ${JSON.stringify(time)}`, "runOutboxRecord", { ...(stripNullMembers(m.hostRunRecord()) as Value), updatedAt: time }, false],
  ),
  ["a record time with a leap second, and one with an offset", "runOutboxRecord",
    { ...(stripNullMembers(m.hostRunRecord()) as Value), updatedAt: "2024-12-31 23:59:60.25Z", createdAt: "2024-12-31 18:29:00-05:30" }, true],
  ["a record time without its zone", "runOutboxRecord",
    { ...(stripNullMembers(m.hostRunRecord()) as Value), createdAt: "2025-03-01 09:30:00" }, false],
  ["a record of 128 progress events", "runOutboxRecord",
    { ...(stripNullMembers(m.hostRunRecord()) as Value), progressEvents: Array.from({ length: 128 }, (_, i) => ({ cursor: `c${i}`, sequence: i + 1, hashes: [] })) }, true],
  ["a record of 129 progress events", "runOutboxRecord",
    { ...(stripNullMembers(m.hostRunRecord()) as Value), progressEvents: Array.from({ length: 129 }, (_, i) => ({ cursor: `c${i}`, sequence: i + 1, hashes: [] })) }, false],
  ["a request id of 256 astral code points", "runOutboxRecord", { ...(stripNullMembers(m.hostRunRecord()) as Value), desktopRequestId: astral(256) }, true],
  ["a request id of 257 astral code points", "runOutboxRecord", { ...(stripNullMembers(m.hostRunRecord()) as Value), desktopRequestId: astral(257) }, false],
  ["a record of 257 input revisions", "runOutboxRecord",
    { ...(stripNullMembers(m.hostRunRecord()) as Value), inputRevisions: Array.from({ length: 257 }, () => m.inputRevision()) }, false],
  ["a staging reference starting with -", "runOutboxRecord", { ...(stripNullMembers(m.hostRunRecord()) as Value), stagingReference: "-lease" }, false],
  ["an egress decision", "egressDecision", m.egressDecision(), true],
  ["an egress decision with an upper-case digest", "egressDecision", { ...m.egressDecision(), policyDigest: `sha256:${"A".repeat(64)}` }, false],
  ["an egress decision of version 2", "egressDecision", { ...m.egressDecision(), decisionVersion: 2 }, false],
  ["an admission request with a research task", "admissionRequest",
    { protocolVersion: 1, desktopRequestId: "request-1", correlationId: "c-1", task: m.researchTaskContract(), payloadHash: m.digestOf(3), egressDecision: m.egressDecision() }, true],
  ["an admission request whose research task has no request", "admissionRequest",
    { protocolVersion: 1, desktopRequestId: "request-1", correlationId: "c-1", task: { ...m.researchTaskContract(), researchRequest: undefined }, payloadHash: m.digestOf(3), egressDecision: m.egressDecision() }, false],
  ["an upload envelope with a copilot task", "desktopUploadEnvelope", { manifest: m.contextManifest(), payload: m.contextPayload(), task: m.copilotProposalTask() }, true],
  ["a payload item of 10,000,001 characters", "suppliedContextPayload", { items: [{ itemId: "i", content: "x".repeat(10_000_001) }] }, false],
  ["a transport error", "cloudTransportError", { code: "timeout", retryable: true, errorReference: "error:cloud:timeout" }, true],
  ["a transport error of an unknown code", "cloudTransportError", { code: "teapot", retryable: false, errorReference: "error:cloud:teapot" }, false],
  ["a reconciliation", "runReconciliationDto", { runId: "run-1", state: "completed", revision: 4, resultReferences: [] }, true],
  ["a reconciliation of a negative revision", "runReconciliationDto", { runId: "run-1", state: "completed", revision: -1, resultReferences: [] }, false],
];

describe("isContextMessage", () => {
  it.each(contextCases)("%s (%s)", (_name, definition, value, expected) => {
    expect(isContextMessage(definition, value)).toBe(expected);
    expect(freshAnswer(definitionAddress(CONTEXT_DOCUMENT.id, definition), JSON.parse(JSON.stringify(value)))).toBe(expected);
  });

  it.each([
    ["a name the document does not have", "noSuchDefinition"],
    ["a core definition, which no check names", "runtimeTask"],
    ["a fragment shared by the definitions", "referenceRef"],
    ["a cloud record the client never reads", "workItem"],
    ["an inherited name", "toString"],
  ])("answers false for %s", (_name, definition) => {
    expect(isContextMessage(definition, {})).toBe(false);
  });

  it("answers false on every document not yet registered", () => {
    expect(isMatterIntelligenceMessage("matterIntelligenceDelivery", {})).toBe(false);
    expect(isDraftingMessage("controlledDraftingTask", {})).toBe(false);
  });
});

const core = (name: string) => definitionAddress(CORE_DOCUMENT.id, name);
const coreCases: [string, string, unknown, boolean][] = [
  ["an opaque reference of 128 characters", "opaqueReference", `a${"b".repeat(127)}`, true],
  ["an opaque reference of 129 characters", "opaqueReference", `a${"b".repeat(128)}`, false],
  ...[".", "_", ":", "/", "-"].map((lead): [string, string, unknown, boolean] => [`an opaque reference starting with ${lead}`, "opaqueReference", `${lead}ref`, false]),
  ["a digest with an upper-case digit", "digest", `sha256:${"A".repeat(64)}`, false],
  ["a digest of 63 digits", "digest", `sha256:${"a".repeat(63)}`, false],
  ["a timestamp of 40 characters", "timestamp", "2025-03-01T09:30:00.1234567890123456789Z", true],
  ["a timestamp of 41 characters", "timestamp", "2025-03-01T09:30:00.12345678901234567890Z", false],
  ["29 February of a leap year", "legalResearchRequest", { ...m.legalResearchRequest(), asOfDate: "2024-02-29" }, true],
  ["29 February of another year", "legalResearchRequest", { ...m.legalResearchRequest(), asOfDate: "2025-02-29" }, false],
  ["a plain task", "runtimeTask", m.taskContract(), true],
  ["a research task", "runtimeTask", m.researchTaskContract(), true],
  ["a copilot task", "runtimeTask", m.copilotProposalTask(), true],
  ["a research task of version 2", "runtimeTask", { ...m.researchTaskContract(), taskVersion: "2" }, false],
  ["a research contract of version 2", "taskContract", { ...m.researchTaskContract(), taskVersion: "2" }, true],
  ["a research task without its corpus", "taskContract", { ...m.researchTaskContract(), corpusManifestId: undefined }, false],
  ["a plain task with a research request", "taskContract", { ...m.taskContract(), researchRequest: m.legalResearchRequest() }, false],
  ["a copilot task that carries a research request: none of the forms", "runtimeTask", { ...m.copilotProposalTask(), researchRequest: m.legalResearchRequest() }, false],
  ["a copilot task without input references", "runtimeTask", { ...m.copilotProposalTask(), inputReferences: [] }, false],
  ["a copilot turn of 32,768 characters", "copilotProposalTask", { ...m.copilotProposalTask(), turns: [{ turn: 1, role: "user", content: "x".repeat(32_768) }] }, true],
  ["a copilot turn of 32,769 characters", "copilotProposalTask", { ...m.copilotProposalTask(), turns: [{ turn: 1, role: "user", content: "x".repeat(32_769) }] }, false],
  ["a turn limit of 17", "copilotProposalTask", { ...m.copilotProposalTask(), turnLimit: 17 }, false],
  ["an envelope without its currency", "resourceEnvelope", { ...m.resourceEnvelope(), currency: undefined }, false],
  ["an envelope in lower-case currency", "resourceEnvelope", { ...m.resourceEnvelope(), currency: "eur" }, false],
  ["a fractional budget", "resourceEnvelope", { ...m.resourceEnvelope(), maxToolCalls: 1.5 }, false],
  ["a gate step with a capability", "workflowStepDefinition",
    { stepId: "s", kind: "gate", gateId: "g", capabilityId: "c", toolIds: [], sideEffect: "none", dependsOn: [], contextInputIds: [], expectedArtifactIds: [] }, false],
  ["a capability step", "workflowStepDefinition",
    { stepId: "s", kind: "capability", capabilityId: "c", toolIds: [], sideEffect: "read", dependsOn: [], contextInputIds: [], expectedArtifactIds: [] }, true],
];

describe("core definitions, reached through the validator", () => {
  it.each(coreCases)("%s (%s)", (_name, definition, value, expected) => {
    const plain = JSON.parse(JSON.stringify(value));
    expect(getSchemaValidator()!.validate(core(definition), plain)).toBe(expected);
    expect(freshAnswer(core(definition), plain)).toBe(expected);
  });

  it("registers every definition of both documents, and only those", () => {
    expect(CORE_DOCUMENT.definitions).toHaveLength(48);
    expect(CONTEXT_DOCUMENT.definitions).toHaveLength(30);
    expect(CORE_DOCUMENT.schema).toMatchObject({ title: "Tessaron Runtime Protocol v1", $ref: "#/$defs/runRecord" });
  });
});
