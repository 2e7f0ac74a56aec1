import { afterEach, describe, expect, it, vi } from "vitest";
import {
  buildCalendarMonth,
  buildDeadlineNotices,
  buildDeadlineSynopsis,
  classifyUrgency,
  daysUntil,
  prepareDeadlines,
  shiftMonth,
  NOTICE_TITLE,
} from ".";
import { formatDateText, parseCalendarDate, slashCalendarDate, dateBoxParts } from "../calendar-date";

const ZONES = ["America/Los_Angeles", "Asia/Kolkata", "UTC"];
afterEach(() => {
  vi.unstubAllEnvs();
});

/** Runs the check with the machine's zone set to `zone`; the clock is built inside, in that zone. */
function inZone(zone: string, check: () => void) {
  vi.stubEnv("TZ", zone);
  check();
}

// Local wall-clock times: 10 March 2025 (the day after Los Angeles moves its clocks on).
const at = (day: number, hour: number, minute: number, month = 3) => new Date(2025, month - 1, day, hour, minute);

describe("calendar dates", () => {
  it.each([
    ["2024-03-05", "05 Mar 2024", "05/03/2024", ["05", "MAR"]],
    ["2024-02-29", "29 Feb 2024", "29/02/2024", ["29", "FEB"]],
  ])("%s reads and writes the same day in every zone", (text, long, slash, box) => {
    for (const zone of ZONES) {
      inZone(zone, () => {
        const date = parseCalendarDate(text)!;
        expect(formatDateText(text, "x")).toBe(long);
        expect(slashCalendarDate(date)).toBe(slash);
        expect(dateBoxParts(date)).toEqual(box);
      });
    }
  });

  it.each(["", "2023-02-29", "2024-13-01", "2024-3-5", "05/03/2024", "2024-03-05T00:00:00Z", " 2024-03-05"])("%j is no date", (text) => {
    expect(parseCalendarDate(text)).toBeNull();
    expect(formatDateText(text, "Date not set")).toBe("Date not set");
  });
});

describe("daysUntil and classifyUrgency", () => {
  it.each([
    ["2025-03-09", -1, "overdue", "1d ago"],
    ["2025-03-10", 0, "critical", "TODAY"],
    ["2025-03-13", 3, "critical", "3d"],
    ["2025-03-14", 4, "urgent", "4d"],
    ["2025-03-17", 7, "urgent", "7d"],
    ["2025-03-18", 8, "warning", "8d"],
    ["2025-03-31", 21, "warning", "21d"],
    ["2025-04-01", 22, "ok", "22d"],
    ["next week", null, "unscheduled", "—"],
  ])("today 10 March: %s is %s days, %s", (date, days, urgency, label) => {
    for (const zone of ZONES) {
      for (const [hour, minute] of [[0, 5], [23, 30]]) {
        inZone(zone, () => {
          const clock = at(10, hour, minute);
          expect(daysUntil(date, clock)).toBe(days);
          expect(classifyUrgency(days)).toBe(urgency);
          expect(prepareDeadlines([{ id: "a", label: "x", date }], clock)[0]).toMatchObject({ daysRemaining: days, urgency, daysLabel: label });
        });
      }
    }
  });

  it.each(ZONES)("across the change to summer time in %s a day is a day", (zone) => {
    inZone(zone, () => {
      expect(daysUntil("2025-03-10", new Date(2025, 2, 8, 23, 30))).toBe(2);
      expect(daysUntil("2025-03-10", new Date(2025, 2, 9, 0, 5))).toBe(1);
      expect(daysUntil("2025-03-10", new Date(2025, 2, 9, 23, 30))).toBe(1);
      expect(daysUntil("2025-11-03", new Date(2025, 10, 1, 23, 30))).toBe(2);
    });
  });
});

describe("prepareDeadlines", () => {
  it("sorts by days left, keeps list order for equal counts, puts undated ones last and skips empty entries", () => {
    vi.stubEnv("TZ", "Asia/Kolkata");
    const list = [
      { id: "u", label: "Undated", date: "" },
      { id: "late", label: "Late", date: "2025-04-01" },
      null,
      { id: "first", label: "First today", date: "2025-03-10" },
      { id: "past", label: "Past", date: "2025-03-01" },
      { id: "second", label: "Second today", date: "2025-03-10" },
    ];
    const prepared = prepareDeadlines(list, at(10, 0, 5));
    expect(prepared.map((d) => [d.id, d.originalIndex])).toEqual([["past", 4], ["first", 3], ["second", 5], ["late", 1], ["u", 0]]);
    expect(prepared[4]).toMatchObject({ formattedDate: "Date not set", daysLabel: "—" });
    expect(prepared[1].formattedDate).toBe("10 Mar 2025");
  });
});

describe("buildDeadlineNotices", () => {
  it("raises notices for 0 to 3 days only, in list order", () => {
    for (const zone of ZONES) {
      inZone(zone, () => {
        const list = [
          { label: "Old", date: "2025-03-09" },
          { label: "File reply", date: "2025-03-13" },
          { label: "Hearing", date: "2025-03-10" },
          { label: "Later", date: "2025-03-14" },
          { label: "Undated", date: "soon" },
        ];
        expect(buildDeadlineNotices(list, "Recovery suit", at(10, 23, 30))).toEqual([
          { title: NOTICE_TITLE, body: "File reply in 3 day(s) (Recovery suit)" },
          { title: NOTICE_TITLE, body: "Hearing is TODAY (Recovery suit)" },
        ]);
        expect(buildDeadlineNotices([{ label: "x", date: "2025-03-11" }], "", at(10, 0, 5))).toEqual([{ title: NOTICE_TITLE, body: "x in 1 day(s) (Matter)" }]);
      });
    }
  });
});

describe("buildDeadlineSynopsis", () => {
  it("writes the list byte for byte", () => {
    vi.stubEnv("TZ", "America/Los_Angeles");
    const list = [
      { label: "Limitation", date: "2025-03-11" },
      { label: "Undated", date: "" },
      { label: "Argued", date: "2025-03-05" },
      { label: "Hearing", date: "2025-03-10" },
    ];
    expect(buildDeadlineSynopsis(list, undefined, at(10, 0, 5))).toBe(
      [
        "IMPORTANT DATES & DEADLINES",
        "MATTER: LEGAL CASE",
        "==================================================",
        "",
        "05 Mar 2025 — Argued [OVERDUE]",
        "10 Mar 2025 — Hearing [TODAY]",
        "11 Mar 2025 — Limitation [1 days left]",
        "Date not set — Undated [DATE NOT SET]",
        "",
      ].join("\n"),
    );
    expect(buildDeadlineSynopsis([], "X", at(10, 0, 5))).toBeNull();
  });
});

describe("buildCalendarMonth", () => {
  it("lays out March 2025 with the deadlines by exact date text and today's local date", () => {
    for (const zone of ZONES) {
      inZone(zone, () => {
        const list = [
          { label: "Hearing", date: "2025-03-10" },
          { label: "Filing", date: "2025-03-10" },
          { label: "Other form", date: "10/03/2025" },
          { label: "April", date: "2025-04-01" },
        ];
        const month = buildCalendarMonth({ year: 2025, monthIndex: 2 }, list, at(10, 0, 5));
        expect(month).toMatchObject({ year: 2025, monthIndex: 2, label: "March 2025", firstDay: 6, daysInMonth: 31, today: "2025-03-10" });
        expect(month.days).toHaveLength(31);
        expect(month.days[0]).toEqual({ day: 1, date: "2025-03-01", labels: [], isToday: false });
        expect(month.days[9]).toEqual({ day: 10, date: "2025-03-10", labels: ["Hearing", "Filing"], isToday: true });
        expect(month.days.flatMap((d) => d.labels)).not.toContain("Other form");
        expect(month.deadlineDates.get("2025-04-01")).toEqual(["April"]);
      });
    }
  });

  it.each([
    [{ year: 2024, monthIndex: 1 }, 29, 4, "February 2024"],
    [{ year: 2025, monthIndex: 1 }, 28, 6, "February 2025"],
  ])("%j has %i days starting on weekday %i", (month, count, firstDay, label) => {
    expect(buildCalendarMonth(month, [], at(10, 0, 5))).toMatchObject({ daysInMonth: count, firstDay, label });
  });

  it.each([
    [{ year: 2025, monthIndex: 0 }, -1, { year: 2024, monthIndex: 11 }],
    [{ year: 2025, monthIndex: 11 }, 1, { year: 2026, monthIndex: 0 }],
    [{ year: 2025, monthIndex: 2 }, 1, { year: 2025, monthIndex: 3 }],
  ])("shiftMonth %j by %i", (from, by, to) => {
    expect(shiftMonth(from, by)).toEqual(to);
  });
});
