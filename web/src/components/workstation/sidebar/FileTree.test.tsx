import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, onTestFinished } from "vitest";
import { FileTree, WINDOWED_ROWS } from "./FileTree";
import type { TreeDocument } from "./model";

const documents = (count: number): TreeDocument[] =>
  Array.from({ length: count }, (_, i) => ({ id: `d${i}`, name: `Exhibit ${String(i).padStart(4, "0")}.pdf`, currentVersionId: `v${i}` }));

describe("a long Files list", () => {
  it("draws only some rows and keeps the keyboard model: the keys reach rows that were not drawn and focus them", () => {
    const count = WINDOWED_ROWS * 3;
    const opened: string[] = [];
    render(<FileTree workspacePath="/cases/Sharma" documents={documents(count)} selectedVersionId="v2" onOpenFile={(file) => opened.push(file.name)} />);
    const tree = screen.getByRole("tree", { name: "Workspace files" });
    const drawn = () => within(tree).getAllByRole("treeitem");
    expect(drawn().length).toBeLessThan(count + 1);
    const [folder, first] = drawn();
    expect(folder.tabIndex).toBe(0);
    expect(first.title).toBe("Exhibit 0000.pdf");
    expect(drawn()[3].getAttribute("aria-selected")).toBe("true");

    folder.focus();
    act(() => void fireEvent.keyDown(folder, { key: "End" }));
    const last = document.activeElement as HTMLElement;
    expect(last.title).toBe(`Exhibit ${String(count - 1).padStart(4, "0")}.pdf`);
    expect(last.tabIndex).toBe(0);
    expect(last.getAttribute("aria-level")).toBe("2");
    act(() => void fireEvent.keyDown(last, { key: "ArrowUp" }));
    expect((document.activeElement as HTMLElement).title).toBe(`Exhibit ${String(count - 2).padStart(4, "0")}.pdf`);
    act(() => void fireEvent.keyDown(document.activeElement!, { key: "Enter" }));
    expect(opened).toEqual([`Exhibit ${String(count - 2).padStart(4, "0")}.pdf`]);
    act(() => void fireEvent.keyDown(document.activeElement!, { key: "Home" }));
    expect(document.activeElement).toBe(drawn()[0]);
    // Only one row is in the tab order wherever the focus went.
    expect(drawn().filter((row) => row.tabIndex === 0)).toEqual([drawn()[0]]);
    act(() => void fireEvent.keyDown(document.activeElement!, { key: "ArrowLeft" }));
    expect(drawn()).toHaveLength(1);
  });

  it("keeps one row in the tab order while moves run ahead of the drawing, and after a click", async () => {
    // React's own scheduler, as in the window: the drawing of a move follows in a later task.
    const actEnvironment = (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT;
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = false;
    onTestFinished(() => void ((globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = actEnvironment));
    const view = render(<FileTree workspacePath="/cases/Sharma" documents={documents(WINDOWED_ROWS * 3)} selectedVersionId={null} onOpenFile={() => {}} />);
    const tree = within(view.container).getByRole("tree", { name: "Workspace files" });
    const drawn = () => within(tree).getAllByRole("treeitem");
    const tabStops = () => drawn().filter((row) => row.tabIndex === 0).map((row) => row.title);
    drawn()[1].focus();
    // Each move is seen at once, before the drawing of the moves within the drawn rows has followed.
    for (let i = 0; i < 60; i++) {
      document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true, cancelable: true }));
      // A move to a row not drawn yet draws it with the urgent update, which ends with the event's microtasks.
      await Promise.resolve();
      expect(tabStops()).toEqual([(document.activeElement as HTMLElement).title]);
    }
    expect((document.activeElement as HTMLElement).title).toBe("Exhibit 0060.pdf");
    // Once the drawing has caught up, and after a row taken by the pointer.
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    await act(async () => {});
    expect(tabStops()).toEqual(["Exhibit 0060.pdf"]);
    const other = drawn().find((row) => row.title === "Exhibit 0003.pdf")!;
    await act(async () => other.focus());
    expect(tabStops()).toEqual(["Exhibit 0003.pdf"]);
  });
});

describe("a long Files list's rows", () => {
  it("take the height of the first drawn row as the browser lays it out, and the view's rows as the box scrolls", async () => {
    // The browser's resize observer, driven by hand: jsdom lays nothing out.
    const observers: Array<{ callback: ResizeObserverCallback; targets: Set<Element> }> = [];
    const original = globalThis.ResizeObserver;
    globalThis.ResizeObserver = class {
      private entry: { callback: ResizeObserverCallback; targets: Set<Element> };
      constructor(callback: ResizeObserverCallback) {
        this.entry = { callback, targets: new Set() };
        observers.push(this.entry);
      }
      observe(target: Element) {
        this.entry.targets.add(target);
      }
      unobserve(target: Element) {
        this.entry.targets.delete(target);
      }
      disconnect() {
        this.entry.targets.clear();
      }
    } as unknown as typeof ResizeObserver;
    onTestFinished(() => void (globalThis.ResizeObserver = original));
    const count = WINDOWED_ROWS * 4;
    const view = render(<FileTree workspacePath="/cases/Sharma" documents={documents(count)} selectedVersionId={null} onOpenFile={() => {}} />);
    const tree = within(view.container).getByRole("tree", { name: "Workspace files" });
    const space = tree.firstElementChild as HTMLElement;
    expect(space.style.height).toBe(`${(count + 1) * 28}px`);
    // The compact sidebar's rows are 24 pixels high; the box shows 240 pixels of them.
    const [observer] = observers;
    const [box, first] = [...observer.targets];
    expect([box, first]).toEqual([tree, within(tree).getAllByRole("treeitem")[0]]);
    Object.defineProperty(tree, "clientHeight", { configurable: true, value: 240 });
    await act(async () => observer.callback([{ target: first, borderBoxSize: [{ blockSize: 24, inlineSize: 300 }] } as unknown as ResizeObserverEntry], observer as never));
    expect(space.style.height).toBe(`${(count + 1) * 24}px`);
    // Scrolled to the 300th row: it and the rows after it are drawn, each at its place.
    tree.scrollTop = 300 * 24;
    await act(async () => void tree.dispatchEvent(new Event("scroll")));
    const rows = within(tree).getAllByRole("treeitem");
    const at = rows.findIndex((row) => row.title === "Exhibit 0299.pdf");
    expect(at).toBeGreaterThan(0);
    expect(rows.slice(at, at + 10).map((row) => row.title)).toEqual(Array.from({ length: 10 }, (_, i) => `Exhibit ${String(299 + i).padStart(4, "0")}.pdf`));
    // The rows before it in the flow end where its place begins: the space above the first drawn run is its rows'.
    const firstRun = rows.slice(1).findIndex((row) => row.style.marginTop !== "") + 1;
    const above = parseFloat(rows[firstRun].style.marginTop) + 24 * firstRun;
    expect(above).toBe(24 * Number(rows[firstRun].dataset.index));
  });
});
