import { afterEach, describe, expect, it, vi } from "vitest";
import type { ChronologyEntry } from "../../../lib/matter";
import { buildCourtSynopsis, prepareChronology } from "./chronology";

afterEach(() => vi.unstubAllEnvs());

const entry = (id: string, date: string, event: string, source = "Manual Entry"): ChronologyEntry => ({
  id, matterId: "m-1", documentId: null, date, event, source, sourceReference: source,
});

describe("prepareChronology", () => {
  it("orders by date with empty and unreadable dates as 1 January 1970, equal dates in list order", () => {
    const list = [entry("a", "2024-03-05", "Later"), entry("b", "2024-01-20", "Earlier"), entry("c", "", "Undated"), entry("d", "March 2024", "Unreadable"), entry("e", "1969-12-31", "Before")];
    expect(prepareChronology(list).map((e) => [e.id, e.formattedDate, e.originalIndex])).toEqual([
      ["e", "31 Dec 1969", 4],
      ["c", "Date not set", 2],
      ["d", "Date not set", 3],
      ["b", "20 Jan 2024", 1],
      ["a", "05 Mar 2024", 0],
    ]);
  });

  it.each([
    ["A clash of timings", true],
    ["CONTRADICTION in statements", true],
    ["Discrepancy noted", true],
    ["Anomaly", true],
    ["Hearing adjourned", false],
  ])("%j is an anomaly: %s", (event, anomaly) => {
    expect(prepareChronology([entry("a", "2024-03-05", event)])[0].anomaly).toBe(anomaly);
  });
});

describe("buildCourtSynopsis", () => {
  it.each(["America/Los_Angeles", "Asia/Kolkata"])("writes the list of dates byte for byte in %s", (zone) => {
    vi.stubEnv("TZ", zone);
    const list = [entry("a", "2024-03-05", "Charge sheet filed", "Charge Sheet pg. 42"), entry("b", "", "Surrender"), entry("c", "soon", "Next step")];
    expect(buildCourtSynopsis(list, "")).toBe(
      [
        "LIST OF DATES & EVENTS",
        "MATTER: LEGAL CASE",
        "==================================================",
        "",
        "DATE: ",
        "EVENT: Surrender",
        "SOURCE: Manual Entry",
        "--------------------------------------------------",
        "DATE: soon",
        "EVENT: Next step",
        "SOURCE: Manual Entry",
        "--------------------------------------------------",
        "DATE: 05/03/2024",
        "EVENT: Charge sheet filed",
        "SOURCE: Charge Sheet pg. 42",
        "--------------------------------------------------",
        "",
      ].join("\n"),
    );
  });

  it("answers nothing for no entries and names the matter", () => {
    expect(buildCourtSynopsis([], "X")).toBeNull();
    expect(buildCourtSynopsis([entry("a", "2024-03-05", "x")], "Recovery suit")!.split("\n")[1]).toBe("MATTER: Recovery suit");
  });
});
