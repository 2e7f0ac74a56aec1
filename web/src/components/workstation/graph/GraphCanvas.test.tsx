import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { drawnEdges } from "../../../test-support/graph-drawing";
import { GraphCanvas } from "./GraphCanvas";
import { RELATIONS, type GraphEdge, type GraphNode } from "./graph-model";

afterEach(cleanup);

const node = (id: string, x: number, y: number): GraphNode => ({ id, label: id, type: "party", summary: "", details: "", x, y });
const NODES = [node("a", 0, 0), node("b", 400, 0), node("c", 0, 400), node("d", 400, 400)];
const edge = (id: string, source: string, target: string, type: string): GraphEdge => ({ id, source, target, type, label: "" });
const EDGES = [
  edge("ab", "a", "b", "REFERENCES"),
  edge("ac", "a", "c", "CONTRADICTS"),
  edge("bd", "b", "d", "CONTRADICTS"),
  edge("cd", "c", "d", "PROVES"),
  edge("db", "d", "b", "NOT_A_RELATION"),
  edge("a-gone", "a", "gone", "PROVES"),
];

function draw(nodes: GraphNode[], selected: string | null) {
  return <GraphCanvas surfaceRef={() => {}} nodes={nodes} edges={EDGES} byId={new Map(nodes.map((n) => [n.id, n]))} rootId="a" selected={selected} near={null} onPress={() => {}} onChoose={() => {}} />;
}

/** A relation's colour as an element's style gives it back. */
function colourOf(type: string) {
  const probe = document.createElementNS("http://www.w3.org/2000/svg", "line");
  probe.style.stroke = RELATIONS.find((r) => r.type === type)!.colour;
  return probe.style.stroke;
}
const count = (d: string | null, command: string) => (d ?? "").split(" ").filter((part) => part === command).length;

/** Each relation's drawing of the edges that are not the selected node's: its edges, stroke, dashes and shapes. */
function sets(container: HTMLElement) {
  return [...container.querySelectorAll("[data-relation]")].map((set) => {
    const stroked = set.firstElementChild!;
    const lines = stroked.tagName === "path" ? count(stroked.getAttribute("d"), "M") : stroked.querySelectorAll("line").length;
    return {
      relation: set.getAttribute("data-relation"),
      edges: set.getAttribute("data-edges"),
      stroke: [(stroked as SVGElement).style.stroke, stroked.getAttribute("stroke-width"), stroked.getAttribute("stroke-opacity"), stroked.getAttribute("stroke-dasharray")],
      lines,
      heads: count(set.querySelector(".kg-edge-head")!.getAttribute("d"), "Z"),
    };
  });
}

/** The selected node's edges: each with its line's stroke and dashes, its arrowhead and its label. */
function singles(container: HTMLElement) {
  return [...container.querySelectorAll("[data-edge]")].map((group) => {
    const line = group.querySelector("line")!;
    return {
      edge: group.getAttribute("data-edge"),
      stroke: [line.style.stroke, line.getAttribute("stroke-width"), line.getAttribute("stroke-opacity"), line.getAttribute("stroke-dasharray")],
      heads: count(group.querySelector(".kg-edge-head")!.getAttribute("d"), "Z"),
      label: group.querySelector("text")?.textContent,
    };
  });
}

describe("GraphCanvas", () => {
  const set = (relation: string, edges: string, opacity: string, lines: number) => ({
    relation,
    edges,
    stroke: [colourOf(relation), "1.4", opacity, relation === "CONTRADICTS" ? "4 4" : null],
    lines,
    heads: lines,
  });
  const single = (id: string, relation: string) => ({ edge: id, stroke: [colourOf(relation), "2.5", "1", relation === "CONTRADICTS" ? "4 4" : null], heads: 1, label: relation });

  it.each([
    {
      selected: null,
      sets: [set("REFERENCES", "ab db", "0.5", 2), set("CONTRADICTS", "ac bd", "0.5", 2), set("PROVES", "cd", "0.5", 1)],
      singles: [],
    },
    {
      selected: "a",
      sets: [set("REFERENCES", "db", "0.12", 1), set("CONTRADICTS", "bd", "0.12", 1), set("PROVES", "cd", "0.12", 1)],
      singles: [single("ab", "REFERENCES"), single("ac", "CONTRADICTS")],
    },
  ])("draws every edge with both ends once, in its relation's look, with $selected selected", ({ selected, sets: expectedSets, singles: expectedSingles }) => {
    const { container } = render(draw(NODES, selected));
    expect(drawnEdges(container)).toEqual(["ab", "ac", "bd", "cd", "db"]);
    expect(sets(container)).toEqual(expectedSets);
    expect(singles(container)).toEqual(expectedSingles);
  });

  it.each([
    { moved: "a", changes: ["a", "ab", "ac"] },
    { moved: "d", changes: ["CONTRADICTS", "PROVES", "REFERENCES", "d"] },
  ])("moving $moved with a selected redraws only its card and its edges' groups", ({ moved, changes }) => {
    const { container, rerender } = render(draw(NODES, "a"));
    const before = sets(container);
    const observer = new MutationObserver(() => {});
    observer.observe(container, { subtree: true, attributes: true, childList: true, characterData: true });
    rerender(draw(NODES.map((n) => (n.id === moved ? { ...n, x: n.x + 30, y: n.y + 20 } : n)), "a"));
    const changed = new Set(
      observer.takeRecords().map((r) => {
        const target = r.target instanceof Element ? r.target : r.target.parentElement!;
        const group = target.closest("[data-node],[data-edge],[data-relation]")!;
        return group.getAttribute("data-node") ?? group.getAttribute("data-edge") ?? group.getAttribute("data-relation");
      }),
    );
    observer.disconnect();
    expect([...changed].sort()).toEqual(changes);
    expect(sets(container)).toEqual(before);
  });
});
