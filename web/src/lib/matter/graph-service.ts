// The graph half of the settings and graph service: a matter's hand-drawn case graph read in one query and grown
// one node or edge at a time. Adds go through the matter's scope queue, so each takes the revision that the
// command before it in the matter stored, not a revision the caller read earlier.
import type { RepositoryCommandReply } from "../desktop-bridge";
import { buildMatterCommand, executeRepositoryQuery, RepositoryFailure } from "./repository";
import type { WorkstationServices } from "./services";

export interface StoredGraphNode {
  id: string;
  nodeType: string;
  label: string;
  summary?: string;
  details?: string;
  x: number;
  y: number;
}

export interface StoredGraphEdge {
  id: string;
  sourceNodeId: string;
  targetNodeId: string;
  relationshipType: string;
  label?: string;
}

export interface StoredGraph {
  revision: number;
  nodes: StoredGraphNode[];
  edges: StoredGraphEdge[];
}

export interface GraphScope {
  matterId: string;
  /** The matter's revision as the caller holds it; the queue's own revision is sent when it is newer. */
  matterRevision: number;
}

export interface SettingsGraphService {
  getGraph(matterId: string): Promise<StoredGraph>;
  addNode(scope: GraphScope, node: StoredGraphNode): Promise<RepositoryCommandReply>;
  addEdge(scope: GraphScope, edge: StoredGraphEdge): Promise<RepositoryCommandReply>;
}

const blank = (value: unknown) => typeof value !== "string" || value.trim() === "";
const refuse = (message: string) => Promise.reject(new RepositoryFailure("VALIDATION_ERROR", message));

export function createSettingsGraphService(services: WorkstationServices): SettingsGraphService {
  const send = (scope: GraphScope, entityType: string, entityId: string, payload: { type: string } & Record<string, unknown>) => {
    services.revisions.record({ scopeType: "matter", scopeId: scope.matterId }, scope.matterRevision);
    return services.records.command(scope.matterId, (expected) => buildMatterCommand(scope.matterId, expected, entityType, entityId, payload));
  };
  return {
    async getGraph(matterId) {
      const answer = await executeRepositoryQuery(services.workspacePath, { type: "manualGraphList", matterId });
      services.revisions.record({ scopeType: "matter", scopeId: matterId }, answer.revision);
      return {
        revision: answer.revision,
        nodes: Array.isArray(answer.nodes) ? (answer.nodes as StoredGraphNode[]) : [],
        edges: Array.isArray(answer.edges) ? (answer.edges as StoredGraphEdge[]) : [],
      };
    },
    addNode(scope, node) {
      if (blank(node.id) || blank(node.nodeType) || blank(node.label)) return refuse("Graph node id, type, and label are required");
      if (!Number.isFinite(node.x) || !Number.isFinite(node.y)) return refuse("Graph node position is invalid");
      return send(scope, "manualGraphNode", node.id, {
        type: "manualGraphAddNode",
        id: node.id,
        matterId: scope.matterId,
        nodeType: node.nodeType,
        label: node.label,
        summary: node.summary ?? "",
        details: node.details ?? "",
        x: node.x,
        y: node.y,
      });
    },
    addEdge(scope, edge) {
      if (blank(edge.id) || blank(edge.sourceNodeId) || blank(edge.targetNodeId) || blank(edge.relationshipType)) {
        return refuse("Graph edge identity is incomplete");
      }
      if (edge.sourceNodeId === edge.targetNodeId) return refuse("Graph edge cannot reference itself");
      return send(scope, "manualGraphEdge", edge.id, {
        type: "manualGraphAddEdge",
        id: edge.id,
        matterId: scope.matterId,
        sourceNodeId: edge.sourceNodeId,
        targetNodeId: edge.targetNodeId,
        relationshipType: edge.relationshipType,
        label: edge.label ?? "",
      });
    },
  };
}
