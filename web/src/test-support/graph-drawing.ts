// What the case graph's drawing shows of its edges: the selected node's edges, each drawn on its own, and the
// other edges, drawn together per relation.

/** The ids of the edges drawn under `root`, sorted. */
export function drawnEdges(root: ParentNode = document): string[] {
  const single = [...root.querySelectorAll("[data-edge]")].map((e) => e.getAttribute("data-edge")!);
  const together = [...root.querySelectorAll("[data-edges]")].flatMap((set) => set.getAttribute("data-edges")!.split(" "));
  return [...single, ...together].sort();
}
