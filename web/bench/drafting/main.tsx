// The drafting workspace's benchmark page: 1,000 keystrokes typed into the middle of a 200-page draft in the
// drafting view, each timed to the end of its next frame and to the page being idle again, against the same
// keystrokes typed into a plain editable box holding the same paragraphs (a scrolling box of the editor's size),
// in the same page; the earlier baseline, a plain textarea holding the same text, is printed beside. Reports p50
// and p95 of each and the ratios of the p95, and the JavaScript heap after the 1,000 keystrokes against the heap
// before the first.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import "../../src/styles/theme.css";
import { DuzirUra } from "../../src/components/workstation/drafting";
import { MatterProvider } from "../../src/components/workstation/matter";
import { WorkspaceProvider } from "../../src/components/workstation/workspace";

const PAGES = 200;
const PARAGRAPHS_PER_PAGE = 12;
const KEYSTROKES = 1000;
const sentence = "The applicant was arrested on the basis of the first information report and has remained in custody since";
const paragraphs = Array.from(
  { length: PAGES * PARAGRAPHS_PER_PAGE },
  (_, i) => `${i + 1}. ${sentence} the ${i + 1}th day; the investigation is complete and the charge sheet is filed.`,
);
const html = paragraphs.map((p) => `<p>${p}</p>`).join("");
const text = paragraphs.join("\n\n");

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, Math.max(0, ms)));
// The end of the next frame: the frame's callbacks, its paint, then the first task after it.
const nextPaint = () =>
  new Promise<number>((resolve) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve(performance.now());
      channel.port2.postMessage(null);
    }),
  );
const percentile = (values: number[], p: number) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];
const heap = () => (performance as unknown as { memory?: { usedJSHeapSize: number } }).memory?.usedJSHeapSize ?? 0;
const collect = () => (window as unknown as { gc?: () => void }).gc?.();

let heldContent = "";
function Harness() {
  const [content, setContent] = useState(html);
  const [title, setTitle] = useState("Bail application");
  heldContent = content;
  return (
    <DuzirUra
      content={content}
      setContent={setContent}
      title={title}
      setTitle={setTitle}
      externalRevision={null}
      metadata={{ legalDocumentType: "bail" }}
      onMetadataChange={() => {}}
    />
  );
}

/**
 * Types the keystrokes at the given place one after another, each once the page is idle again after the one
 * before; answers each one's time to the end of its next frame and to the page being idle again.
 */
async function typeInto(target: HTMLElement, place: () => void) {
  target.focus();
  place();
  const painted: number[] = [];
  const idle: number[] = [];
  for (let i = 0; i < KEYSTROKES; i++) {
    const began = performance.now();
    document.execCommand("insertText", false, i % 6 === 5 ? " " : "a");
    painted.push((await nextPaint()) - began);
    // The work a keystroke left for after its frame (the drafting view's capture) runs before this.
    await sleep(0);
    await sleep(0);
    idle.push(performance.now() - began);
  }
  return { painted, idle };
}

/** Places the caret in the paragraph at the middle of the editable element, three characters in. */
function caretInMiddle(editor: HTMLElement) {
  const middle = editor.children[paragraphs.length / 2];
  const range = document.createRange();
  range.setStart(middle.firstChild!, 3);
  range.collapse(true);
  getSelection()!.removeAllRanges();
  getSelection()!.addRange(range);
}

async function runBench() {
  const editable = document.getElementById("editable") as HTMLDivElement;
  editable.innerHTML = html;
  await nextPaint();
  const plain = await typeInto(editable, () => caretInMiddle(editable));
  const typedIntoEditable = (editable.textContent ?? "").length - paragraphs.join("").length;
  editable.remove();

  const textarea = document.getElementById("baseline") as HTMLTextAreaElement;
  textarea.value = text;
  await nextPaint();
  const baseline = await typeInto(textarea, () => textarea.setSelectionRange(text.length / 2, text.length / 2));
  const typedIntoTextarea = textarea.value.length - text.length;
  textarea.remove();

  const root = createRoot(document.getElementById("bench")!);
  root.render(
    <WorkspaceProvider>
      <MatterProvider workstationServices={null}>
        <Harness />
      </MatterProvider>
    </WorkspaceProvider>,
  );
  while (!document.querySelector(".ws-drafting-editor p")) await nextPaint();
  const editor = document.querySelector<HTMLElement>(".ws-drafting-editor")!;
  await sleep(500);
  collect();
  const before = heap();
  const delays = await typeInto(editor, () => caretInMiddle(editor));
  await sleep(200);
  collect();
  const after = heap();
  const typed = heldContent.length - html.length;
  root.unmount();

  const ms = (v: number) => `${v.toFixed(1)} ms`;
  const p = (values: number[]) => [percentile(values, 0.5), percentile(values, 0.95)];
  const [p50, p95] = p(delays.painted);
  const [b50, b95] = p(baseline.painted);
  const [e50, e95] = p(plain.painted);
  const [ei50, ei95] = p(plain.idle);
  const [i50, i95] = p(delays.idle);
  const [bi50, bi95] = p(baseline.idle);
  return {
    failed: typed !== KEYSTROKES || typedIntoTextarea !== KEYSTROKES || typedIntoEditable !== KEYSTROKES,
    lines: [
      `${KEYSTROKES.toLocaleString("en")} keystrokes into the middle of a ${PAGES}-page draft (${(html.length / 1e6).toFixed(2)} MB of HTML), each to the end of its next frame:`,
      `  drafting view p50 ${ms(p50)}, p95 ${ms(p95)}; plain editable box with the same paragraphs p50 ${ms(e50)}, p95 ${ms(e95)}; ratio of the p95 ${(p95 / e95).toFixed(2)} (goal at most 1.3)`,
      `  (earlier baseline, a plain textarea with the same text: p50 ${ms(b50)}, p95 ${ms(b95)}; ratio of the p95 ${(p95 / b95).toFixed(2)})`,
      `  until the page is idle again (the capture of the working copy after the frame): drafting view p50 ${ms(i50)}, p95 ${ms(i95)}; editable box p50 ${ms(ei50)}, p95 ${ms(ei95)}; textarea p50 ${ms(bi50)}, p95 ${ms(bi95)}`,
      `JavaScript heap after ${KEYSTROKES.toLocaleString("en")} keystrokes: ${(after / 1e6).toFixed(1)} MB, before the first: ${(before / 1e6).toFixed(1)} MB (grown by ${((after - before) / 1e6).toFixed(1)} MB; the undo history holds at most 16 million characters)`,
    ],
  };
}

Object.assign(window, { runBench });
