import { afterEach, describe, expect, it } from "vitest";
import { createFakeRepository, installFakeHost, removeFakeHost } from "../../test-support/fake-host";
import { createSettingsGraphService } from "./graph-service";
import { makeClockId } from "./repository";
import { createWorkstationServices } from "./services";

afterEach(() => removeFakeHost());

function setUp() {
  const repo = createFakeRepository({ delayMs: 5 });
  repo.matters.push({ id: "m-1", name: "M", clientName: "", category: "", status: "Active" });
  repo.revisions.set("matter:m-1", 3);
  installFakeHost((call) => repo.answer(call));
  return { repo, graph: createSettingsGraphService(createWorkstationServices("/cases")) };
}

const node = { id: "node-1", nodeType: "witness", label: "PW-1", x: 1, y: 2 };
const edge = { id: "edge-1", sourceNodeId: "a", targetNodeId: "b", relationshipType: "PROVES" };

describe("settings and graph service, graph half", () => {
  it.each([
    ["addNode", { ...node, label: "  " }, "Graph node id, type, and label are required"],
    ["addNode", { ...node, nodeType: "" }, "Graph node id, type, and label are required"],
    ["addNode", { ...node, x: Number.NaN }, "Graph node position is invalid"],
    ["addNode", { ...node, y: Infinity }, "Graph node position is invalid"],
    ["addEdge", { ...edge, relationshipType: " " }, "Graph edge identity is incomplete"],
    ["addEdge", { ...edge, targetNodeId: "a" }, "Graph edge cannot reference itself"],
  ] as const)("%s refuses %j before sending", async (method, record, message) => {
    const { repo, graph } = setUp();
    const send = method === "addNode" ? graph.addNode(scope, record as typeof node) : graph.addEdge(scope, record as typeof edge);
    await expect(send).rejects.toMatchObject({ code: "VALIDATION_ERROR", message });
    expect(repo.commands).toEqual([]);
  });

  it("sends quick adds one after another, each with the revision the one before stored, and reads the graph back", async () => {
    const { repo, graph } = setUp();
    // The caller's revision is older than the matter's; the queue's own is sent.
    const replies = await Promise.all([graph.addNode({ matterId: "m-1", matterRevision: 3 }, node), graph.addEdge({ matterId: "m-1", matterRevision: 3 }, { ...edge, sourceNodeId: "node-1" })]);
    expect(replies.map((r) => r.revision)).toEqual([4, 5]);
    expect(repo.commands.map((c) => [c.envelope.expectedRevision, c.envelope.entity])).toEqual([
      [3, { entityType: "manualGraphNode", entityId: "node-1" }],
      [4, { entityType: "manualGraphEdge", entityId: "edge-1" }],
    ]);
    expect(repo.commands[0].envelope.payload).toEqual({ type: "manualGraphAddNode", id: "node-1", matterId: "m-1", nodeType: "witness", label: "PW-1", summary: "", details: "", x: 1, y: 2 });
    expect(repo.commands[1].envelope.payload).toMatchObject({ label: "" });
    const stored = await graph.getGraph("m-1");
    expect([stored.revision, stored.nodes.map((n) => n.id), stored.edges.map((e) => [e.sourceNodeId, e.targetNodeId])]).toEqual([5, ["node-1"], [["node-1", "b"]]]);
  });
});

const scope = { matterId: "m-1", matterRevision: 3 };

describe("makeClockId", () => {
  it("gives the milliseconds and eight random hexadecimal digits, different within one millisecond", () => {
    const ids = Array.from({ length: 200 }, () => makeClockId("client", 1735689600000));
    expect(ids[0]).toMatch(/^client-1735689600000-[0-9a-f]{8}$/);
    expect(new Set(ids).size).toBe(200);
  });
});
