// The matter-intelligence results panel's benchmark page: its first render with a verified delivery of 2,000
// items (cards with provenance disclosures) against a plain list of the same 2,000 titles and texts, in the same
// page. Each is rendered afresh several times, alternating; the medians' ratio is reported (goal at most 3).
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import "../../src/styles/theme.css";
import "../../src/styles/primitives.css";
import { IntelligenceController, ResultsPanel, INITIAL_STATE, type ControllerState } from "../../src/components/workstation/intelligence";

const ITEMS = 2_000;
const ROUNDS = 7;
const TYPES = ["entities", "facts", "claims", "timeline", "issue_clusters", "relationships", "conflicts", "missing_evidence", "summaries", "insights"];

function item(index: number) {
  return {
    itemId: `item-${index}`,
    title: `Finding ${index}: the lease was renewed on the terms of clause ${index % 40}`,
    text: `The tenant relies on the renewal letter of ${1990 + (index % 30)}; the landlord disputes its delivery and the rent paid after it.`,
    confidence: { score: 0.4 + (index % 50) / 100, band: index % 3 === 0 ? "low" : "high" },
    evidenceSlices: [{ exactQuote: `renewed for a further term of ${index % 9} years` }],
    provenance: {
      sourceAnchorIds: [`generation-1:${index}`, `generation-1:${index + 1}`],
      extractionGenerationIds: ["generation-1"],
      verifiedPriorResultIds: [],
      derivationStageId: "synthesis",
      evidenceSlices: [{ exactQuote: "renewed for a further term", anchorId: `generation-1:${index}`, relativeStart: 10, relativeEnd: 36 }],
    },
  };
}

const items = Array.from({ length: ITEMS }, (_, index) => item(index));
const delivery = {
  bundle: { bundleDigest: "sha256:" + "b".repeat(64), confidence: { score: 0.72 }, executionManifestDigest: "sha256:" + "e".repeat(64), receipt: { runId: "cloud-1", issuer: "runtime", signingKeyId: "key-1" } },
  componentArtifacts: TYPES.map((componentType, k) => ({ componentType, items: items.filter((_, index) => index % TYPES.length === k) })),
};
const state: ControllerState = { ...INITIAL_STATE, phase: "pending_review", delivery };
const controller = new IntelligenceController({ showToast: () => {}, setMatterRevision: () => {}, revisionOf: () => 0, profile: () => ({}) });

function PlainList() {
  return (
    <ol>
      {items.map((entry) => (
        <li key={entry.itemId}>
          <h4>{entry.title}</h4>
          <p>{entry.text}</p>
        </li>
      ))}
    </ol>
  );
}

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));

/** Milliseconds from the render call until the page has laid the result out. */
async function firstRender(node: () => JSX.Element, count: (host: HTMLElement) => number): Promise<number> {
  const host = document.getElementById("bench")!;
  const root = createRoot(host);
  const began = performance.now();
  flushSync(() => root.render(node()));
  void host.getBoundingClientRect().height;
  const ms = performance.now() - began;
  const shown = count(host);
  await frame();
  root.unmount();
  if (shown !== ITEMS) throw new Error(`${shown} of ${ITEMS} items rendered`);
  return ms;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function runBench() {
  const panel: number[] = [];
  const plain: number[] = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    plain.push(await firstRender(() => <PlainList />, (host) => host.querySelectorAll("li").length));
    panel.push(await firstRender(() => <ResultsPanel state={state} controller={controller} />, (host) => host.querySelectorAll(".mi-card").length));
  }
  const ratio = median(panel) / median(plain);
  // The panel stays on the page afterwards, for a look at it.
  createRoot(document.getElementById("bench")!).render(<ResultsPanel state={state} controller={controller} />);
  return {
    failed: !Number.isFinite(ratio),
    lines: [
      `the results panel with a delivery of ${ITEMS.toLocaleString("en")} items, first render: ${median(panel).toFixed(1)} ms; a plain list of the same ${ITEMS.toLocaleString("en")} items: ${median(plain).toFixed(1)} ms; ratio ${ratio.toFixed(2)} (goal at most 3)`,
    ],
  };
}

Object.assign(window, { runBench });
