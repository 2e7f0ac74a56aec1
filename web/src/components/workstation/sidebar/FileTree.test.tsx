import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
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
});
