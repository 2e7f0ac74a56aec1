import { act, renderHook } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { fitTransform, layoutRings, readableDate, wheelFactor, zoomAbout } from "./layout";
import { useGraphViewport } from "./useGraphViewport";

const node = (id: string, type: string, label = id, details = "") => ({ id, type, label, details, x: 0, y: 0 });
const polar = (p: { x: number; y: number }) => {
  const dx = p.x - 400;
  const dy = p.y - 300;
  const degrees = (Math.atan2(dy, dx) * 180) / Math.PI;
  return [Math.round(Math.hypot(dx, dy)), Math.round((degrees + 360) % 360)];
};
const placed = (nodes: ReturnType<typeof node>[]) => layoutRings([node("root", "matter"), ...nodes], "root").slice(1).map(polar);

describe("layoutRings", () => {
  it.each([
    ["three documents", ["document", "document", "document"], [[270, 135], [270, 225], [375, 180]]],
    ["one citation", ["statute"], [[270, 0]]],
    ["two events", ["event", "event"], [[280, 54], [280, 126]]],
    ["seven parties", Array(7).fill("party"), [[150, 0], [150, 60], [150, 120], [150, 180], [150, 240], [150, 300], [240, 180]]],
    ["one of another type, on the top arc", ["custom"], [[280, 270]]],
    ["left arc rings of 2, 3 and 4", Array(9).fill("evidence"), [[270, 135], [270, 225], [375, 135], [375, 180], [375, 225], [480, 135], [480, 165], [480, 195], [480, 225]]],
  ])("%s", (_name, types, expected) => {
    expect(placed(types.map((t, i) => node(`n${i}`, t)))).toEqual(expected);
  });

  it("keeps the root in the centre and the order of the nodes, and an empty list empty", () => {
    const out = layoutRings([node("a", "statute"), node("root", "matter")], "root");
    expect(out.map((n) => [n.id, Math.round(n.x), Math.round(n.y)])).toEqual([["a", 670, 300], ["root", 400, 300]]);
    expect(layoutRings([], "root")).toEqual([]);
  });

  it("puts events with a readable date first, earlier first, the others after them by label", () => {
    const events = [
      node("late", "event", "B", "Date: 2024-03-05. Source: x"),
      node("early", "event", "Z", "Date: 2023-11-20. Source: y"),
      node("none", "event", "A", "Date: Unknown. Type: hearing"),
      node("bad", "event", "C", "Date: 2023-02-30. Source: z"),
    ];
    const out = layoutRings([node("root", "matter"), ...events], "root").slice(1);
    const byAngle = [...out].sort((a, b) => polar(a)[0] - polar(b)[0] || polar(a)[1] - polar(b)[1]).map((n) => n.id);
    expect(byAngle).toEqual(["early", "late", "none", "bad"]);
    expect(polar(out[1])).toEqual([280, 54]);
  });

  it.each([
    ["Date: 2024-03-05. Source: FIR", "2024-03-05"],
    ["Date:2024-12-31", "2024-12-31"],
    ["Date: 5 March 2024. Source", null],
    ["Date: 2024-13-01.", null],
    ["No date", null],
  ])("reads the date of %j as %j", (details, expected) => {
    expect(readableDate(details)).toBe(expected);
  });
});

describe("view transform", () => {
  it("stops twenty wheel steps up at zoom 4 and keeps the graph point under the pointer", () => {
    let view = { x: 0, y: 0, zoom: 1 };
    for (let i = 0; i < 20; i++) view = zoomAbout(view, wheelFactor(-100, false), 200, 100);
    expect(view.zoom).toBe(4);
    expect([(200 - view.x) / view.zoom, (100 - view.y) / view.zoom].map((v) => Math.round(v * 1e6) / 1e6)).toEqual([200, 100]);
    for (let i = 0; i < 40; i++) view = zoomAbout(view, wheelFactor(100, false), 0, 0);
    expect(view.zoom).toBe(0.25);
    expect(wheelFactor(10, true)).toBeCloseTo(0.9);
    expect(wheelFactor(-100, true)).toBeCloseTo(2);
    // Ctrl with a mouse wheel: one step down, not straight to the smallest zoom.
    for (const delta of [100, 250]) expect(zoomAbout({ x: 0, y: 0, zoom: 1 }, wheelFactor(delta, true), 0, 0).zoom).toBeCloseTo(1 / 1.15);
  });

  it.each([
    [256, 202],
    [1200, 800],
  ])("fits a single node at zoom 1.35 on a %ix%i canvas, centred", (width, height) => {
    const fit = fitTransform([{ x: 400, y: 300 }], width, height)!;
    expect(fit.zoom).toBe(1.35);
    expect([fit.x + 400 * fit.zoom, fit.y + 300 * fit.zoom]).toEqual([width / 2, height / 2]);
  });

  it("fits a wide graph by its width and answers null without nodes", () => {
    const fit = fitTransform([{ x: 0, y: 0 }, { x: 1840, y: 0 }], 1040, 600)!;
    expect(fit.zoom).toBe(0.5);
    expect(fitTransform([], 800, 600)).toBeNull();
  });

  it("zooms by wheel through the hook, twenty steps to 4, and drags a node by the pointer's offset", () => {
    const canvas = { current: document.createElement("div") };
    const { result } = renderHook(() => {
      const [nodes, setNodes] = useState([{ id: "a", x: 100, y: 100 }]);
      const [selected, setSelected] = useState("");
      return { nodes, selected, viewport: useGraphViewport({ canvas, nodes, setNodes, setSelected, disabled: false, fitKey: "m" }) };
    });
    for (let i = 0; i < 20; i++) act(() => result.current.viewport.handleWheel(new WheelEvent("wheel", { deltaY: -1, cancelable: true })));
    expect(result.current.viewport.transform.zoom).toBe(4);
    act(() => result.current.viewport.fitToView());
    const mouse = (clientX: number, clientY: number) => ({ clientX, clientY, button: 0, stopPropagation() {} }) as never;
    const { zoom, x, y } = result.current.viewport.transform;
    const at = (gx: number, gy: number) => mouse(gx * zoom + x, gy * zoom + y);
    act(() => result.current.viewport.handleNodeMouseDown(result.current.nodes[0], at(110, 90)));
    expect([result.current.selected, result.current.viewport.draggedNode]).toEqual(["a", "a"]);
    act(() => result.current.viewport.handleMouseMove(at(210, 140)));
    expect(result.current.nodes[0]).toEqual({ id: "a", x: 200, y: 150 });
    act(() => result.current.viewport.handleMouseUp());
    act(() => result.current.viewport.handleMouseMove(at(300, 300)));
    expect(result.current.nodes[0]).toEqual({ id: "a", x: 200, y: 150 });
    expect(result.current.viewport.draggedNode).toBeNull();
  });
});
