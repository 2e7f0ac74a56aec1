import { afterEach, describe, expect, it, vi } from "vitest";
import { createErrorReport, createErrorReporter } from "./error-report";
import { AUDIT_EVENT, AUDIT_LIMIT, AUDIT_STORAGE_KEY, createApplicationAudit, type AuditEntry } from "./application-audit";

afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

const input = { code: "BILLING_SAVE_FAILED", operation: "billing.persistSnapshot" };

describe("error reports", () => {
  it("builds a frozen report with the failure's message as the default user message", () => {
    vi.useFakeTimers({ now: new Date("2026-03-04T05:06:07.089Z") });
    const context = { matterId: "m1", nested: { n: 1 } };
    const report = createErrorReport({ ...input, context }, new Error("disk full"));
    expect(report).toEqual({
      ...input,
      severity: "error",
      userMessage: "disk full",
      technicalMessage: "disk full",
      context,
      occurredAt: "2026-03-04T05:06:07.089Z",
    });
    expect(Object.isFrozen(report) && Object.isFrozen(report.context)).toBe(true);
    expect(() => ((report as { code: string }).code = "X")).toThrow();
    expect(() => ((report.context.nested as { n: number }).n = 2)).toThrow();
    expect(report.code).toBe("BILLING_SAVE_FAILED");
    expect(Object.isFrozen(context)).toBe(false);
  });

  it.each([
    ["text", "Matter not found", "Matter not found"],
    ["host failure with a message", { message: "Denied" }, "Denied"],
    ["number", 42, "42"],
  ])("takes the technical message from a %s", (_kind, failure, expected) => {
    expect(createErrorReport({ ...input, userMessage: "Could not save" }, failure)).toMatchObject({
      userMessage: "Could not save",
      technicalMessage: expected,
    });
  });

  it("the reporter records, notifies and survives a failing audit", () => {
    const notify = vi.fn();
    const recorded: unknown[] = [];
    const reporter = createErrorReporter({ audit: { record: (r) => recorded.push(r) }, notify });
    const report = reporter.report({ ...input, severity: "warning" }, new Error("disk full"));
    expect(recorded).toEqual([report]);
    expect(notify).toHaveBeenCalledWith("disk full", "warning");

    const failing = createErrorReporter({
      audit: {
        record: () => {
          throw new Error("storage full");
        },
      },
    });
    expect(failing.report(input, "x").technicalMessage).toBe("x");
  });
});

describe("application audit", () => {
  it("keeps exactly the last 100 entries, without messages, and announces each", () => {
    const announced: AuditEntry[] = [];
    const listener = (e: Event) => announced.push((e as CustomEvent<AuditEntry>).detail);
    window.addEventListener(AUDIT_EVENT, listener);
    const audit = createApplicationAudit();
    for (let i = 0; i <= AUDIT_LIMIT; i += 1) {
      audit.record(createErrorReport({ ...input, userMessage: "secret user text", context: { i } }, new Error("secret detail")));
    }
    window.removeEventListener(AUDIT_EVENT, listener);

    const stored = JSON.parse(localStorage.getItem(AUDIT_STORAGE_KEY)!) as AuditEntry[];
    expect(stored).toHaveLength(100);
    expect(stored[0].context).toEqual({ i: 1 });
    expect(stored[99].context).toEqual({ i: 100 });
    expect(Object.keys(stored[0]).sort()).toEqual(["code", "context", "occurredAt", "operation", "severity"]);
    expect(localStorage.getItem(AUDIT_STORAGE_KEY)).not.toMatch(/secret/);
    expect(announced).toHaveLength(101);
    expect(announced[0]).not.toHaveProperty("userMessage");
  });

  it("starts a new list over unreadable storage", () => {
    localStorage.setItem(AUDIT_STORAGE_KEY, "{not json");
    createApplicationAudit().record(createErrorReport(input, "x"));
    expect(JSON.parse(localStorage.getItem(AUDIT_STORAGE_KEY)!)).toHaveLength(1);
  });
});
