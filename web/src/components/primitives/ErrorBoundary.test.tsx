import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AUDIT_STORAGE_KEY } from "../../lib/application-audit";
import { ErrorBoundary } from "./ErrorBoundary";

let broken = true;
function Chronology() {
  if (broken) throw new Error("cannot read the chronology");
  return <p>Chronology drawn</p>;
}

afterEach(() => {
  cleanup();
  window.localStorage.clear();
  vi.restoreAllMocks();
});

describe("ErrorBoundary", () => {
  it("shows the panel, records one audit entry with the stack and the title, and draws again on reset", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    broken = true;
    const onReset = vi.fn();
    render(
      <ErrorBoundary title="Chronology Error" onReset={onReset} minHeight={200}>
        <Chronology />
      </ErrorBoundary>,
    );
    const panel = screen.getByRole("alert");
    expect(panel.style.minHeight).toBe("200px");
    expect(screen.getByRole("heading").textContent).toBe("Chronology Error");
    expect(panel.textContent).toContain(
      "A runtime error occurred in this section of the workstation. Other parts of the application remain active.",
    );
    expect(panel.querySelector("pre")!.textContent).toContain("cannot read the chronology");

    const audit = JSON.parse(window.localStorage.getItem(AUDIT_STORAGE_KEY)!);
    expect(audit).toHaveLength(1);
    expect(audit[0]).toMatchObject({ code: "RENDER_CRASH", operation: "ui.errorBoundary.render", severity: "error" });
    expect(audit[0].context.title).toBe("Chronology Error");
    expect(audit[0].context.componentStack).toContain("Chronology");

    broken = false;
    fireEvent.click(screen.getByRole("button", { name: "Reset Panel" }));
    expect(screen.getByText("Chronology drawn")).toBeTruthy();
    expect(onReset).toHaveBeenCalledTimes(1);
  });

  it("draws the given fallback instead of the panel, and reports through the given reporter", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    broken = true;
    const reporter = { report: vi.fn() };
    render(
      <ErrorBoundary fallback={<p>Nothing to show</p>} reporter={reporter}>
        <Chronology />
      </ErrorBoundary>,
    );
    expect(screen.getByText("Nothing to show")).toBeTruthy();
    expect(reporter.report).toHaveBeenCalledTimes(1);
    const [input, failure] = reporter.report.mock.calls[0];
    expect(input).toMatchObject({ userMessage: "", context: { title: "Panel Execution Error" } });
    expect((failure as Error).message).toBe("cannot read the chronology");
    expect(window.localStorage.getItem(AUDIT_STORAGE_KEY)).toBeNull();
  });
});
