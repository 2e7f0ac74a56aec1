// The drafting workspace's text work on a 200-page draft (about 1.5 MB of HTML), each against a baseline in the same
// run: the sanitiser against a bare DOMParser parse and serialise of the same text, the edit history's capture of
// a keystroke's snapshot against the one comparison with the last snapshot that any capture needs, and the word
// count against one split of the same text, and the local checks of the 200 pages against ten runs over 20 pages
// (goal: at most 1.5 times, so the checks stay linear in the draft's length). The
// summary's "times faster" figure is the ratio. `npm run bench` runs it.
// @vitest-environment jsdom
import { bench, describe } from "vitest";
import { runLocalDraftChecks } from "./checks";
import { draftWordCount, EditHistory } from "./edit-history";
import { sanitizeDraftHtml } from "./sanitize";

const OPTIONS = { time: 500, warmupTime: 100 };

function draftOfPages(pages: number): string {
  const page =
    "<h2>Grounds</h2><p>The petitioner submits that the order of the learned trial court is <strong>contrary to law</strong> " +
    'and that the evidence on record was not appreciated <span style="font-weight: bold">in its proper perspective</span>.</p>' +
    "<ul><li>First ground of the appeal</li><li>Second ground of the appeal</li></ul>" +
    '<table><tbody><tr><td colspan="2">Annexure A-1</td></tr></tbody></table>';
  return page.repeat(Math.ceil((7_500 * pages) / page.length)).slice(0, 7_500 * pages).replace(/<[^>]*$/, "");
}

const DRAFT = draftOfPages(200);
let calls = 0;
const fresh = () => `${DRAFT}<p>${calls++}</p>`;

describe("sanitising a 200-page draft", () => {
  bench("sanitizeDraftHtml", () => {
    sanitizeDraftHtml(fresh());
  }, OPTIONS);
  bench("baseline: DOMParser parse and serialise", () => {
    new DOMParser().parseFromString(fresh(), "text/html").body.innerHTML;
  }, OPTIONS);
});

describe("a keystroke's snapshot of a 200-page draft", () => {
  const history = new EditHistory(DRAFT);
  bench("EditHistory.capture", () => {
    history.capture(fresh());
  }, OPTIONS);
  let last = DRAFT;
  bench("baseline: compared with the last snapshot", () => {
    const next = fresh();
    if (next !== last) last = next;
  }, OPTIONS);
});

describe("counting the words of a 200-page draft", () => {
  bench("draftWordCount", () => {
    draftWordCount(fresh());
  }, OPTIONS);
  bench("baseline: one split of the text", () => {
    fresh().split(/\s+/).length;
  }, OPTIONS);
});

describe("the local checks of a 200-page bail application", () => {
  const citations = [{ section: "438", act: "CrPC", status: "verified", documentId: "d1" }];
  const matter = { court: "Sessions Court", client: "A. Kumar" };
  const bail = (pages: number) => `<p>Anticipatory bail under Section 438 CrPC. FIR No. 1, Police Station Saket.</p>${draftOfPages(pages)}`;
  const large = bail(200);
  const small = bail(20);
  bench("runLocalDraftChecks on 200 pages", () => {
    runLocalDraftChecks(large, "bail_application", matter, citations);
  }, OPTIONS);
  bench("baseline: ten runs on 20 pages", () => {
    for (let i = 0; i < 10; i += 1) runLocalDraftChecks(small, "bail_application", matter, citations);
  }, OPTIONS);
});
