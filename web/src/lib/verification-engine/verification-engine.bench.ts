// The integrity score over a large matter against the same matter ten times smaller, in one run: the summary's
// "times faster" figure is the ratio, and it stays near 10 while no step of the score is quadratic.
import { bench, describe } from "vitest";
import { verifyMatterIntegrity, type IntegritySnapshot } from ".";

function matter(scale: number): IntegritySnapshot {
  const files = Array.from({ length: 30 * scale }, (_, i) => ({ id: `doc-${i}`, path: `/cases/m/doc-${i}.pdf`, name: i % 7 === 0 ? `whatsapp chat ${i}.txt` : `doc-${i}.pdf` }));
  const chronology = Array.from({ length: 200 * scale }, (_, i) => ({
    date: `20${String(10 + (i % 15)).padStart(2, "0")}-${String(1 + (i % 12)).padStart(2, "0")}-${String(1 + (i % 28)).padStart(2, "0")}`,
    event: ["FIR registered", "Accused arrested", "Filed bail application", "Charge sheet submitted", "Cause of action arose", "Suit filed", "Cheque bounce", "Demand notice sent"][i % 8] + ` ${i}`,
    documentId: i % 3 === 0 ? `doc-${i % files.length}` : "",
    sourceReference: i % 3 === 1 ? "page 4" : "",
  }));
  const citations = Array.from({ length: 50 * scale }, (_, i) => ({ act: i % 4 === 0 ? "IPC" : "BNS", section: String(100 + i), status: "active", equivalent: i % 8 === 0 ? "" : "BNS 1" }));
  const workflowTasks = Array.from({ length: 6 }, (_, i) => ({ status: i % 2 ? "completed" : "pending" }));
  return { name: "State of Kerala v. Joseph", files, chronology, citations, workflowTasks };
}

const full = matter(10);
const tenth = matter(1);

describe("verifyMatterIntegrity", () => {
  bench("2,000 entries, 500 citations, 300 files", () => {
    verifyMatterIntegrity(full);
  });
  bench("200 entries, 50 citations, 30 files (baseline)", () => {
    verifyMatterIntegrity(tenth);
  });
});
