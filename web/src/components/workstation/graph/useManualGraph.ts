// The hand-drawn part of the case graph: loaded over the graph on screen, numbered so that an answer that comes
// after a newer load, a cancellation or a change of workspace is dropped, and grown one node or edge at a time
// through the matter's command queue. Outside the desktop nothing is stored and additions live on screen only.
import { useCallback, useMemo, useRef } from "react";
import { textOf } from "../../../lib/desktop-bridge";
import { isRevisionConflict, matterStore, setMatterRevision } from "../../../lib/matter";
import { useMatter, useServicePorts } from "../matter";
import { useWorkspace } from "../workspace";
import { mergeManualGraph, type Graph, type GraphEdge, type GraphNode } from "./graph-model";

export const LOAD_FAILED = "Failed to load manual graph records";

export interface ManualGraph {
  loadManualGraph(matterId: string, base?: Graph): Promise<void>;
  cancelLoad(): void;
  addNode(matterId: string, node: GraphNode): Promise<boolean>;
  addEdge(matterId: string, edge: GraphEdge): Promise<boolean>;
}

/** `apply` lays a change over the graph on screen. */
export function useManualGraph(apply: (change: (graph: Graph) => Graph) => void): ManualGraph {
  const { settingsGraph } = useServicePorts();
  const { showToast } = useMatter();
  const { isDesktopMode, workspacePath } = useWorkspace();
  const loads = useRef(0);
  const service = isDesktopMode && workspacePath ? settingsGraph : null;

  const cancelLoad = useCallback(() => {
    loads.current += 1;
  }, []);

  const loadManualGraph = useCallback(
    async (matterId: string, base?: Graph) => {
      if (!service) return;
      const load = ++loads.current;
      const workspaceId = matterStore.getState().workspaceId;
      try {
        const stored = await service.getGraph(matterId);
        if (load !== loads.current || matterStore.getState().workspaceId !== workspaceId) return;
        apply((current) => mergeManualGraph(base?.nodes ?? current.nodes, base?.edges ?? current.edges, stored));
        const matter = matterStore.getState().matters.find((m) => m.id === matterId);
        if (matter && matter.revision !== stored.revision) setMatterRevision(matterId, stored.revision);
      } catch (failure) {
        if (load === loads.current) console.warn(LOAD_FAILED, failure);
      }
    },
    [service, apply],
  );

  const store = useCallback(
    async (matterId: string, send: (scope: { matterId: string; matterRevision: number }) => Promise<{ revision: number }>, fallback: string) => {
      if (!service) return true;
      const state = matterStore.getState();
      const matter = state.matters.find((m) => m.id === matterId);
      if (!matter) {
        showToast("Matter not found", "error");
        return false;
      }
      const workspaceId = state.workspaceId;
      try {
        const reply = await send({ matterId, matterRevision: matter.revision ?? 0 });
        if (matterStore.getState().workspaceId !== workspaceId) return false;
        setMatterRevision(matterId, reply.revision);
        return true;
      } catch (failure) {
        if (matterStore.getState().workspaceId !== workspaceId) return false;
        if (isRevisionConflict(failure)) await loadManualGraph(matterId);
        showToast(textOf(failure) || fallback, "error");
        return false;
      }
    },
    [service, showToast, loadManualGraph],
  );

  const addNode = useCallback(
    (matterId: string, node: GraphNode) =>
      store(
        matterId,
        (scope) =>
          service!.addNode(scope, { id: node.id, nodeType: node.type, label: node.label, summary: node.summary, details: node.details, x: node.x, y: node.y }),
        "Unable to persist graph entity",
      ),
    [store, service],
  );

  const addEdge = useCallback(
    (matterId: string, edge: GraphEdge) =>
      store(
        matterId,
        (scope) => service!.addEdge(scope, { id: edge.id, sourceNodeId: edge.source, targetNodeId: edge.target, relationshipType: edge.type, label: edge.label }),
        "Unable to persist graph relationship",
      ),
    [store, service],
  );

  return useMemo(() => ({ loadManualGraph, cancelLoad, addNode, addEdge }), [loadManualGraph, cancelLoad, addNode, addEdge]);
}
