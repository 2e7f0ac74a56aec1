// The "Files" list's benchmark page: opening the file tree of a matter with 5,000 documents and moving down 100
// rows with the arrow key, each timed to the end of the next frame, in the same page against: for the opening,
// the rows the tree draws (the same names, as plain focusable items) in a scrolling box of the same size and
// height; for the moves, a plain list of all the names whose focus moves the same 100 rows. The tree draws only
// the rows in view of its scrolling box; the opening's earlier baseline, all 5,000 names drawn as a plain list,
// is printed beside.
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import "../../src/styles/theme.css";
import "../../src/components/workstation/sidebar/sidebar.css";
import { FileTree } from "../../src/components/workstation/sidebar/FileTree";
import type { TreeDocument } from "../../src/components/workstation/sidebar/model";

const COUNT = 5000;
const MOVES = 100;
const ROUNDS = 11;
const EXTENSIONS = ["pdf", "docx", "txt", "png"];

const documents: TreeDocument[] = Array.from({ length: COUNT }, (_, i) => ({
  id: `document:${i}`,
  name: `Exhibit ${String(i).padStart(4, "0")} - annexure.${EXTENSIONS[i % EXTENSIONS.length]}`,
  currentVersionId: `document-version:${i}`,
}));

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const arrowDown = (target: Element) => target.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true, cancelable: true }));

async function timeTree(host: HTMLElement) {
  const root = createRoot(host);
  const opened = performance.now();
  flushSync(() => root.render(<FileTree workspacePath="/cases/Sharma" documents={documents} selectedVersionId={null} onOpenFile={() => {}} />));
  await frame();
  const openMs = performance.now() - opened;
  const rows = host.querySelectorAll<HTMLElement>("[role=treeitem]");
  drawnNames = [...rows].map((row) => row.textContent ?? "");
  rows[1].focus();
  const moved = performance.now();
  for (let i = 0; i < MOVES; i++) flushSync(() => arrowDown(document.activeElement!));
  await frame();
  const moveMs = performance.now() - moved;
  // The first file was focused; the focus stands on the file MOVES rows further down.
  const reached = (document.activeElement as HTMLElement | null)?.title === documents[MOVES].name;
  root.unmount();
  return { openMs, moveMs, reached, rows: rows.length };
}

// The names of the rows that the tree drew when it opened, in their order.
let drawnNames: string[] = [];

/** The rows the tree drew, as plain items in a scrolling box as tall as the tree's list: its fair peer. */
async function timeDrawnRows(host: HTMLElement) {
  const opened = performance.now();
  const box = document.createElement("div");
  box.className = "ws-file-tree ws-file-tree--windowed";
  const space = document.createElement("ul");
  space.style.cssText = `margin: 0; padding: 0; list-style: none; height: ${(COUNT + 1) * 28}px`;
  for (const name of drawnNames) {
    const item = document.createElement("li");
    item.tabIndex = -1;
    item.style.height = "28px";
    item.textContent = name;
    space.append(item);
  }
  box.append(space);
  host.replaceChildren(box);
  await frame();
  const openMs = performance.now() - opened;
  const drawn = space.children.length;
  host.replaceChildren();
  return { openMs, drawn };
}

async function timePlainList(host: HTMLElement) {
  const opened = performance.now();
  const list = document.createElement("ul");
  for (const d of documents) {
    const item = document.createElement("li");
    item.tabIndex = -1;
    item.textContent = d.name;
    list.append(item);
  }
  list.addEventListener("keydown", (event) => {
    const next = (event.target as HTMLElement).nextElementSibling as HTMLElement | null;
    if (event.key === "ArrowDown" && next) next.focus();
  });
  host.replaceChildren(list);
  await frame();
  const openMs = performance.now() - opened;
  (list.children[0] as HTMLElement).focus();
  const moved = performance.now();
  for (let i = 0; i < MOVES; i++) arrowDown(document.activeElement!);
  await frame();
  const moveMs = performance.now() - moved;
  const reached = document.activeElement === list.children[MOVES];
  host.replaceChildren();
  return { openMs, moveMs, reached, rows: list.children.length };
}

async function runBench() {
  const bench = document.getElementById("bench")!;
  const baseline = document.getElementById("baseline")!;
  const tree: Awaited<ReturnType<typeof timeTree>>[] = [];
  const drawn: Awaited<ReturnType<typeof timeDrawnRows>>[] = [];
  const plain: Awaited<ReturnType<typeof timePlainList>>[] = [];
  // One untimed round of each side first, so that neither pays the first compilation or the first style of its
  // rows in a timed round; then the rounds alternate which side goes first, so that a load that rises or falls
  // across the run weighs on both alike.
  await timeTree(bench);
  await timeDrawnRows(baseline);
  await timePlainList(baseline);
  for (let round = 0; round < ROUNDS; round++) {
    if (round % 2 === 0) {
      tree.push(await timeTree(bench));
      drawn.push(await timeDrawnRows(baseline));
      plain.push(await timePlainList(baseline));
    } else {
      plain.push(await timePlainList(baseline));
      drawn.push(await timeDrawnRows(baseline));
      tree.push(await timeTree(bench));
    }
  }
  const ms = (v: number) => `${v.toFixed(1)} ms`;
  const open = [median(tree.map((r) => r.openMs)), median(drawn.map((r) => r.openMs)), median(plain.map((r) => r.openMs))];
  const move = [median(tree.map((r) => r.moveMs)), median(plain.map((r) => r.moveMs))];
  return {
    failed: !tree.every((r, round) => r.reached && r.rows > 0 && drawn[round].drawn === r.rows) || !plain.every((r) => r.reached),
    lines: [
      `opening the Files list of ${COUNT.toLocaleString("en")} documents: ${ms(open[0])}; the same ${tree[0].rows} drawn rows as a plain list in a scrolling box of the same height: ${ms(open[1])}; ratio ${(open[0] / open[1]).toFixed(2)} (goal at most 1.3)`,
      `  (earlier baseline, all ${COUNT.toLocaleString("en")} names as a plain list: ${ms(open[2])}; ratio ${(open[0] / open[2]).toFixed(2)})`,
      `moving down ${MOVES} rows: ${ms(move[0])}; plain list of all the names, its focus moved: ${ms(move[1])}; ratio ${(move[0] / move[1]).toFixed(2)} (goal at most 1.5)`,
      `rows drawn of the tree's ${COUNT + 1}: ${tree[0].rows}`,
      `(medians of ${ROUNDS} rounds after one untimed round of each side, the rounds alternating which side goes first; each timed to the end of the next frame)`,
    ],
  };
}

Object.assign(window, { runBench });
