// Catches a failure while drawing any part of the interface, reports it and offers a reset. Failures in event
// handlers and asynchronous work are not caught here; they are handled where they happen.
import { Component, type ErrorInfo, type ReactNode } from "react";
import { TriangleAlert } from "lucide-react";
import { Button } from "./Button";
import { defaultErrorReporter } from "../../lib/default-error-reporter";
import type { ErrorReporter } from "../../lib/error-report";

export const RENDER_CRASH_CODE = "RENDER_CRASH";
export const RENDER_CRASH_OPERATION = "ui.errorBoundary.render";
export const DEFAULT_PANEL_TITLE = "Panel Execution Error";
export const DEFAULT_PANEL_MESSAGE =
  "A runtime error occurred in this section of the workstation. Other parts of the application remain active.";

export interface ErrorBoundaryProps {
  children?: ReactNode;
  title?: string;
  message?: string;
  fallback?: ReactNode;
  minHeight?: number;
  onReset?: () => void;
  reporter?: ErrorReporter;
}

interface ErrorBoundaryState {
  failed: boolean;
  error: unknown;
  componentStack: string;
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.stack && error.stack.includes(error.message) ? error.stack : `${error.name}: ${error.message}`;
  return String(error);
}

export class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  state: ErrorBoundaryState = { failed: false, error: null, componentStack: "" };

  static getDerivedStateFromError(error: unknown): Partial<ErrorBoundaryState> {
    return { failed: true, error };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    const componentStack = info.componentStack ?? "";
    this.setState({ componentStack });
    const reporter = this.props.reporter ?? defaultErrorReporter;
    reporter.report(
      {
        code: RENDER_CRASH_CODE,
        operation: RENDER_CRASH_OPERATION,
        userMessage: "",
        context: { componentStack, title: this.props.title ?? DEFAULT_PANEL_TITLE },
      },
      error,
    );
  }

  private reset = () => {
    this.setState({ failed: false, error: null, componentStack: "" }, () => this.props.onReset?.());
  };

  render() {
    if (!this.state.failed) return this.props.children;
    if (this.props.fallback !== undefined) return this.props.fallback;
    const title = this.props.title ?? DEFAULT_PANEL_TITLE;
    return (
      <section className="ws-error-panel" role="alert" style={{ minHeight: this.props.minHeight ?? 300 }}>
        <span className="ws-error-panel-icon" aria-hidden="true">
          <TriangleAlert size={22} />
        </span>
        <h2 className="ws-error-panel-title">{title}</h2>
        <p className="ws-error-panel-message">{this.props.message ?? DEFAULT_PANEL_MESSAGE}</p>
        <pre className="ws-error-panel-detail" tabIndex={0}>
          {errorText(this.state.error)}
        </pre>
        <Button variant="danger" className="ws-error-panel-reset" onClick={this.reset}>
          Reset Panel
        </Button>
      </section>
    );
  }
}
