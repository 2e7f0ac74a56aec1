// The reporter that failure handlers use unless given another: it records each report in the application audit.
import { createApplicationAudit } from "./application-audit";
import { createErrorReporter, type ErrorReporter } from "./error-report";

export const defaultErrorReporter: ErrorReporter = createErrorReporter({ audit: createApplicationAudit() });
