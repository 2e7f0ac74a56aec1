import { describe, expect, it } from "vitest";
import { healthDiffers, verifyMatterIntegrity, type IntegritySnapshot } from ".";

const EMPTY_TIMELINE = "Timeline chronology is completely empty. Extract dates from documents to build the timeline.";
const NO_CITATIONS = "No statutory citations referenced yet. Add applicable codes to the matter.";
const MAPPED = "All referenced statutory codes have active transition acts mapped.";
const GOVERNMENT = "Procedural defect: Suit appears to be against a government entity, but no Section 80 CPC notice is recorded in the timeline.";

const entry = (date: string, event: string, sourceReference = "ref") => ({ date, event, sourceReference });
const messages = (m: IntegritySnapshot) => verifyMatterIntegrity(m).audit.map((f) => f.message);

describe("verifyMatterIntegrity", () => {
  it("answers score 0 and one warning without a matter", () => {
    expect(verifyMatterIntegrity(null)).toEqual({ score: 0, audit: [{ status: "warning", message: "No matter context loaded." }] });
  });

  it("scores an empty matter 55 with the chronology warning first and the citation note second", () => {
    expect(verifyMatterIntegrity({ name: "Smith v Jones" })).toEqual({
      score: 55,
      audit: [
        { status: "warning", message: EMPTY_TIMELINE },
        { status: "info", message: NO_CITATIONS },
      ],
    });
  });

  it.each([
    ["IPC with no equivalent", { act: "IPC", section: "302", equivalent: "" }, 0, true],
    ["ipc lower-case, status repealed", { act: "ipc", section: "420", status: "repealed", equivalent: "BNS 318" }, 0, true],
    ["Indian Evidence Act with no equivalent member", { act: "Indian Evidence Act", section: "65B" }, 0, true],
    ["IPC with an equivalent", { act: "IPC", section: "302", status: "active", equivalent: "BNS 103" }, 1, false],
    ["IPC 1860 is no old-code act", { act: "IPC 1860", section: "302", equivalent: "" }, 1, false],
    ["BNS", { act: "BNS", section: "103", equivalent: "" }, 1, false],
  ])("citation score: %s", (_name, citation, c, flagged) => {
    const chronology = [entry("2024-01-01", "Meeting")];
    const result = verifyMatterIntegrity({ citations: [citation], chronology });
    // G = 1, T = 1 (one entry), K = 1
    expect(result.score).toBe(Math.floor(100 * (0.3 * c + 0.3 + 0.2 + 0.2) + 0.5));
    const warning = `Repealed citation: ${citation.section} of ${citation.act} is active under old codes. Specify the BNS/BNSS transition equivalent.`;
    expect(result.audit.some((f) => f.message === warning)).toBe(flagged);
    expect(result.audit.some((f) => f.message === MAPPED)).toBe(!flagged);
  });

  it("grounds an entry by document id or path, or by a non-blank reference, and cuts the event at 40 characters", () => {
    const files = [{ id: "doc-1", path: "/cases/fir.pdf", name: "fir.pdf" }];
    const result = verifyMatterIntegrity({
      files,
      chronology: [
        { date: "2024-01-01", event: "Grounded by id", documentId: "doc-1", sourceReference: "" },
        { date: "2024-01-02", event: "Grounded by path", documentId: "/cases/fir.pdf" },
        { date: "2024-01-03", event: "Short", documentId: "nothing", sourceReference: "  " },
        { date: "2024-01-04", event: "An event text that is longer than forty characters, surely" },
      ],
      citations: [{ act: "BNS", section: "1", equivalent: "" }],
    });
    expect(result.audit.filter((f) => f.status === "warning").map((f) => f.message)).toEqual([
      'Ungrounded event: timeline entry "Short..." is missing a verified source document or reference.',
      'Ungrounded event: timeline entry "An event text that is longer than forty ..." is missing a verified source document or reference.',
    ]);
    // C = 1, G = 0.5, T = 1, K = 1
    expect(result.score).toBe(85);
  });

  it.each([
    ["arrest the day before the FIR", [entry("2024-03-10", "FIR registered"), entry("2024-03-09", "Accused arrested")], 1, "Temporal contradiction: Arrest date (2024-03-09) is recorded prior to the FIR registration date (2024-03-10)."],
    ["arrest on the FIR's day", [entry("2024-03-10", "FIR registered"), entry("2024-03-10", "Accused arrested")], 0, null],
    ["bail before arrest", [entry("2024-03-10", "Taken into custody"), entry("2024-03-08", "Filed bail application")], 1, "Temporal contradiction: Bail application is listed on 2024-03-08, prior to the arrest date (2024-03-10)."],
    ["charge sheet before FIR", [entry("2024-03-10", "First Information Report lodged"), entry("2024-02-01", "Police report filed")], 1, "Temporal contradiction: Police charge sheet is recorded on 2024-02-01, prior to the FIR registration date (2024-03-10)."],
    ["confirmation contains fir", [entry("2024-03-10", "Confirmation hearing"), entry("2024-03-01", "Detained at station")], 1, "Temporal contradiction: Arrest date (2024-03-01) is recorded prior to the FIR registration date (2024-03-10)."],
    ["an undated entry is skipped", [entry("10 March", "FIR registered"), entry("2024-03-09", "Accused arrested")], 0, null],
  ])("temporal checks: %s", (_name, chronology, failures, message) => {
    const result = verifyMatterIntegrity({ chronology, citations: [{ act: "BNS", section: "1" }] });
    // C = 1, G = 1, T = 1 - failures / checks (one check each), K = 1
    expect(result.score).toBe(failures ? 80 : 100);
    if (message) expect(result.audit[0]).toEqual({ status: "warning", message });
  });

  it("leaves T at 1 for a single entry that names both an FIR and an arrest", () => {
    expect(verifyMatterIntegrity({ chronology: [entry("2024-03-10", "FIR and arrest")], citations: [{ act: "BNS", section: "1" }] }).score).toBe(100);
  });

  it.each([
    ["2020-01-01", "2023-01-02", true],
    ["2020-01-01", "2022-12-31", false],
  ])("limitation: cause of action %s, suit %s", (cause, suit, warned) => {
    const list = messages({ chronology: [entry(cause, "Cause of action arose"), entry(suit, "Suit filed in court")] });
    const warning = `Limitation Warning: Suit filed on ${suit} is more than 3 years after Cause of Action (${cause}). Limitation period may have expired.`;
    expect(list.includes(warning)).toBe(warned);
  });

  it.each([
    ["2024-01-01", "2024-01-31", false],
    ["2024-01-01", "2024-02-01", true],
  ])("demand notice: dishonour %s, notice %s", (bounce, sent, warned) => {
    const list = messages({ chronology: [entry(bounce, "Cheque bounce reported"), entry(sent, "Demand notice sent")] });
    const warning = `Procedural defect: Demand notice under Section 138 NI Act was sent on ${sent}, which is more than the statutory 30 days after cheque dishonor (${bounce}).`;
    expect(list.includes(warning)).toBe(warned);
  });

  it.each([
    ["State of Kerala v Joseph", [], true],
    ["Union of India v Rao", [entry("2024-01-01", "Notice under Section 80 served")], false],
    ["Smith v Jones", [], false],
  ])("government party: %s", (name, chronology, warned) => {
    expect(messages({ name, chronology }).includes(GOVERNMENT)).toBe(warned);
  });

  it.each([
    [[{ id: "1", path: "", name: "WhatsApp export.txt" }, { id: "2", path: "", name: "65B certificate.pdf" }], "success", "Section 63 BSA certificate for electronic records is verified in the workspace."],
    [[{ id: "1", path: "", name: "WhatsApp export.txt" }], "warning", "BSA Section 63 Admissibility: Case contains 1 electronic record(s) but no Section 63 admissibility certificate was found in the workspace."],
    [[{ id: "1", path: "/x/cctv.mp4", name: "" }, { id: "2", path: "", name: "Sec 63 BSA.pdf" }], "success", "Section 63 BSA certificate for electronic records is verified in the workspace."],
  ])("electronic records %#", (files, status, message) => {
    expect(verifyMatterIntegrity({ files }).audit).toContainEqual({ status, message });
  });

  it("counts contradiction links of a graph and names their nodes", () => {
    const graph = {
      nodes: [{ id: "a", label: "Witness A" }, { id: "b", label: "Witness B" }],
      edges: [
        { type: "CONTRADICTS", source: "a", target: "b" },
        { relationship_type: "CONTRADICTS", source_node_id: "a", target_node_id: "z" },
        { type: "SUPPORTS", source: "a", target: "b" },
      ],
    };
    const result = verifyMatterIntegrity({ graph, chronology: [entry("2024-01-01", "x")], citations: [{ act: "BNS", section: "1" }] });
    expect(result.audit.slice(0, 2).map((f) => f.message)).toEqual([
      'Evidentiary Contradiction: "Witness A" contradicts "Witness B".',
      'Evidentiary Contradiction: "Witness A" contradicts "z".',
    ]);
    expect(result.score).toBe(90); // K = 0.5
  });

  it.each([
    [["completed", "completed", "completed", "pending", "in-progress"], "info", "Case checklist progress: 3/5 tasks completed."],
    [["completed", "complete"], "success", "All phase checklist tasks completed successfully."],
  ])("checklist %#", (statuses, status, message) => {
    expect(verifyMatterIntegrity({ workflowTasks: statuses.map((s) => ({ status: s })) }).audit).toContainEqual({ status, message });
  });

  it("sorts warnings before notes before confirmations and keeps the order within each", () => {
    const result = verifyMatterIntegrity({
      name: "State of Goa",
      chronology: [entry("2024-01-01", "One", ""), entry("2024-01-02", "Two", "")],
      workflowTasks: [{ status: "pending" }],
      citations: [{ act: "BNS", section: "1" }],
    });
    expect(result.audit.map((f) => f.status)).toEqual(["warning", "warning", "warning", "info", "success"]);
    expect(result.audit.map((f) => f.message.slice(0, 20))).toEqual([
      'Ungrounded event: ti', 'Ungrounded event: ti', "Procedural defect: S", "Case checklist progr", "All referenced statu",
    ]);
    expect(result.audit[0].message).toContain('"One..."');
  });
});

describe("healthDiffers", () => {
  const base = { score: 55, audit: [{ status: "warning" as const, message: "a" }] };
  it.each([
    [null, true],
    [{ score: 55, audit: [{ status: "warning" as const, message: "a" }] }, false],
    [{ score: 56, audit: [{ status: "warning" as const, message: "a" }] }, true],
    [{ score: 55, audit: [{ status: "warning" as const, message: "b" }] }, true],
    [{ score: 55, audit: [{ status: "info" as const, message: "a" }] }, true],
  ])("%# differs: %s", (before, differs) => {
    expect(healthDiffers(before, base)).toBe(differs);
  });
});
