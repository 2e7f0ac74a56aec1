// The application audit: the last 100 failure reports, without their messages, in the web view's local storage,
// each also announced as the window event "tessaron-observability".
import type { ErrorReport } from "./error-report";

export const AUDIT_STORAGE_KEY = "tessaron_application_audit";
export const AUDIT_EVENT = "tessaron-observability";
export const AUDIT_LIMIT = 100;

export type AuditEntry = Pick<ErrorReport, "code" | "operation" | "severity" | "context" | "occurredAt">;

export interface ApplicationAudit {
  record(report: ErrorReport): void;
}

interface AuditTarget {
  dispatchEvent?: (event: Event) => boolean;
  localStorage?: Storage;
}

function readEntries(storage: Storage): AuditEntry[] {
  try {
    const stored: unknown = JSON.parse(storage.getItem(AUDIT_STORAGE_KEY) ?? "[]");
    return Array.isArray(stored) ? (stored as AuditEntry[]) : [];
  } catch {
    return [];
  }
}

export function createApplicationAudit(
  target: AuditTarget | undefined = typeof window === "undefined" ? undefined : window,
): ApplicationAudit {
  return {
    record(report) {
      const entry: AuditEntry = {
        code: report.code,
        operation: report.operation,
        severity: report.severity,
        context: report.context,
        occurredAt: report.occurredAt,
      };
      if (typeof target?.dispatchEvent === "function") {
        target.dispatchEvent(new CustomEvent(AUDIT_EVENT, { detail: entry }));
      }
      const storage = target?.localStorage;
      if (!storage) return;
      const entries = readEntries(storage);
      entries.push(entry);
      storage.setItem(AUDIT_STORAGE_KEY, JSON.stringify(entries.slice(-AUDIT_LIMIT)));
    },
  };
}
