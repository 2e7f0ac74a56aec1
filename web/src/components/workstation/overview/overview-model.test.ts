import { afterEach, describe, expect, it, vi } from "vitest";
import { datedDeadlines, deadlinePill, documentBadge, documentSize, groupByPhase, hearingReadiness, longDate, shownName } from "./overview-model";

afterEach(() => vi.unstubAllEnvs());

describe("hearingReadiness", () => {
  const files = [{ extractionState: "indexed" }, {}, {}, {}];
  const chronology = [{}, {}, { hasAnomaly: true }];
  const citations = [{ status: "active" }, { status: "repealed" }];
  const tasks = [{ status: "completed" }, { status: "pending" }, { status: "in-progress" }];
  it.each([
    ["the worked example", { files, chronology, citations, workflowTasks: tasks }, 38],
    ["deadlines without tasks add 10", { deadlines: [{}] }, 10],
    ["tasks with none completed add nothing, deadlines or not", { deadlines: [{}], workflowTasks: [{ status: "pending" }] }, 0],
    ["a draft adds 15", { draftVersions: [{}] }, 15],
    ["an override wins", { readiness: 90, files }, 90],
    ["a non-finite override is computed", { readiness: Number.NaN, deadlines: [{}] }, 10],
    ["everything complete", { files: [{ documentVersionId: "v" }], chronology: [{}], citations: [{ status: "verified" }], draftVersions: [{}], workflowTasks: [{ status: "completed" }] }, 100],
  ])("%s", (_name, matter, readiness) => {
    expect(hearingReadiness(matter)).toBe(readiness);
  });
});

describe("documents", () => {
  it.each([
    [{ name: "README" }, "README"],
    [{ name: "scan.jpeg" }, "JPEG"],
    [{ name: "plaint.PDF" }, "PDF"],
    [{ name: "notes.md" }, "TXT"],
    [{ name: "brief.doc" }, "DOCX"],
    [{ name: "trailing." }, "FILE"],
    [{ name: "", path: "/x/y/audio.mp3" }, "MP3"],
    [{}, "DOC"],
  ])("%j has the badge %s", (file, badge) => {
    expect(documentBadge(file)).toBe(badge);
  });

  it.each([
    [1_048_576, "1.0 MB"],
    [500, "0.5 KB"],
    [2048, "2.0 KB"],
    [1_572_864, "1.5 MB"],
    [0, ""],
    [null, ""],
    ["x", ""],
  ])("%j bytes read %j", (size, text) => {
    expect(documentSize(size)).toBe(text);
  });

  it.each([
    [{ name: "a.pdf", path: "/x/b.pdf" }, "a.pdf"],
    [{ path: "C:\\cases\\b.pdf" }, "b.pdf"],
    [{}, "Case Document"],
  ])("%j is shown as %s", (file, name) => {
    expect(shownName(file)).toBe(name);
  });
});

describe("dates", () => {
  it.each(["America/Los_Angeles", "Asia/Kolkata"])("labels deadline pills from today 10 March in %s", (zone) => {
    vi.stubEnv("TZ", zone);
    for (const [hour, minute] of [[0, 5], [23, 30]]) {
      const now = new Date(2025, 2, 10, hour, minute);
      expect(deadlinePill("2025-03-09", now)).toEqual({ label: "Overdue", tone: "urgent" });
      expect(deadlinePill("2025-03-10", now)).toEqual({ label: "Today", tone: "urgent" });
      expect(deadlinePill("2025-03-11", now)).toEqual({ label: "Tomorrow", tone: "upcoming" });
      expect(deadlinePill("2025-03-17", now)).toEqual({ label: "In 7 days", tone: "upcoming" });
      expect(deadlinePill("2025-03-18", now)).toEqual({ label: "18 Mar 2025", tone: "future" });
      expect(deadlinePill("someday", now)).toBeNull();
    }
  });

  it.each([
    ["", "—"],
    ["2024-03-05", "05 Mar 2024"],
    ["2026-12-01 10:00:00", "01 Dec 2026"],
    ["last week", "last week"],
  ])("long date of %j is %j", (text, shown) => {
    expect(longDate(text)).toBe(shown);
  });

  it("lists only dated deadlines, earliest first", () => {
    const list = [{ id: "x", date: "soon" }, { id: "b", date: "2025-03-12" }, { id: "a", date: "2025-03-11" }];
    expect(datedDeadlines(list).map((d) => d.id)).toEqual(["a", "b"]);
  });

  it("groups tasks by phase in order of first appearance", () => {
    const tasks = [{ id: "1", phase: "B" }, { id: "2", phase: "A" }, { id: "3", phase: "B" }];
    expect(groupByPhase(tasks).map(([phase, group]) => [phase, group.map((t) => t.id)])).toEqual([["B", ["1", "3"]], ["A", ["2"]]]);
  });
});
