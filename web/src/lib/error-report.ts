// The one record that every failure handler builds, and the reporter that records it and tells the user.
import { textOf } from "./desktop-bridge/native-failure";

export type Severity = "error" | "warning" | "info" | "success";

export interface ErrorReport {
  readonly code: string;
  readonly operation: string;
  readonly severity: Severity;
  readonly userMessage: string;
  readonly technicalMessage: string;
  readonly context: Readonly<Record<string, unknown>>;
  readonly occurredAt: string;
}

export interface ErrorReportInput {
  code: string;
  operation: string;
  userMessage?: string;
  severity?: Severity;
  context?: Record<string, unknown>;
}

function deepFreeze<T>(value: T): T {
  if (typeof value === "object" && value !== null && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const member of Object.values(value)) deepFreeze(member);
  }
  return value;
}

// The report keeps its own copy of the caller's details, so freezing it leaves the caller's object alone.
function copyContext(context: Record<string, unknown>): Record<string, unknown> {
  try {
    return structuredClone(context);
  } catch {
    try {
      return JSON.parse(JSON.stringify(context)) as Record<string, unknown>;
    } catch {
      return {};
    }
  }
}

export function createErrorReport(input: ErrorReportInput, failure: unknown): ErrorReport {
  const technicalMessage = textOf(failure);
  return deepFreeze({
    code: input.code,
    operation: input.operation,
    severity: input.severity ?? "error",
    userMessage: input.userMessage || technicalMessage,
    technicalMessage,
    context: copyContext(input.context ?? {}),
    occurredAt: new Date().toISOString(),
  });
}

export interface ErrorReporter {
  report(input: ErrorReportInput, failure: unknown): ErrorReport;
}

export interface ErrorReporterOptions {
  audit?: { record(report: ErrorReport): void };
  notify?: (message: string, severity: Severity) => void;
}

export function createErrorReporter({ audit, notify }: ErrorReporterOptions = {}): ErrorReporter {
  return {
    report(input, failure) {
      const report = createErrorReport(input, failure);
      try {
        audit?.record(report);
      } catch {
        // The audit never makes a report fail.
      }
      if (report.userMessage && notify) notify(report.userMessage, report.severity);
      return report;
    },
  };
}
