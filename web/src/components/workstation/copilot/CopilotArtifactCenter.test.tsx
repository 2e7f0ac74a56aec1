import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { closeArtifact, openArtifact, emptyArtifactCenter } from "./artifact-center";
import { CopilotArtifactCenter } from "./CopilotArtifactCenter";

afterEach(() => cleanup());

function Centre() {
  const [state, setState] = useState(() =>
    [
      { id: "a-1", title: "Bail application", content: "<b>IN THE HIGH COURT</b>" },
      { id: "a-2", title: "Chronology brief", content: "1. Arrest on 2 March" },
    ].reduce(openArtifact, emptyArtifactCenter("m-1")),
  );
  return <CopilotArtifactCenter state={state} onSelect={(id) => setState({ ...state, activeId: id })} onClose={(id) => setState(closeArtifact(state, id))} />;
}

describe("the copilot's artefact centre", () => {
  it("shows the selected tab's artefact as text, selects and closes tabs", () => {
    render(<Centre />);
    const tabs = () => screen.getAllByRole("tab").map((t) => [t.textContent, t.getAttribute("aria-selected")]);
    expect(tabs()).toEqual([["Bail application", "false"], ["Chronology brief", "true"]]);
    expect(screen.getByRole("tabpanel").textContent).toContain("1. Arrest on 2 March");
    fireEvent.click(screen.getByRole("tab", { name: "Bail application" }));
    expect(screen.getByRole("tabpanel").textContent).toContain("<b>IN THE HIGH COURT</b>");
    expect(screen.getByRole("tabpanel").querySelector("b")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Close Bail application" }));
    expect(tabs()).toEqual([["Chronology brief", "true"]]);
    fireEvent.click(screen.getByRole("button", { name: "Close Chronology brief" }));
    expect(screen.queryByRole("tab")).toBeNull();
    expect(screen.queryByRole("tabpanel")).toBeNull();
  });
});
