import { cleanup, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { SearchTab, type SearchHit } from "./SearchTab";

afterEach(() => cleanup());

const hit = (snippet: string): SearchHit => ({ documentId: "d-1", documentVersionId: "v-1", documentName: "Plaint.pdf", page: 2, paragraph: 3, snippet });

function mount(query: string, snippet: string) {
  render(<SearchTab hasWorkspace activeMatterId="m-1" query={query} setQuery={() => {}} search={async () => [hit(snippet)]} onOpen={() => {}} />);
}

const marks = () => [...document.querySelectorAll(".ws-sidebar-result-snippet mark")].map((m) => m.textContent);

describe("the search tab's hits", () => {
  it("marks the index's matched words instead of showing its brackets, upright, and says that § was passed over", async () => {
    mount("§ 14", "under [Section] [14] of the Act");
    const snippet = await screen.findByText((_, element) => element?.classList.contains("ws-sidebar-result-snippet") ?? false);
    expect(snippet.textContent).toBe("under Section 14 of the Act");
    expect(marks()).toEqual(["Section", "14"]);
    expect(document.querySelector(".ws-sidebar-result em")).toBeNull();
    expect(screen.getByText(/“§” is not searched among words; put the search in quotes \(“"§ 14"”\)/)).toBeTruthy();
  });

  it("marks an exact phrase in its snippet", async () => {
    mount('"इस सूचना"', "न्यायालय ने इस सूचना के आधार पर आदेश दिया");
    await waitFor(() => expect(marks()).toEqual(["इस सूचना"]));
    expect(screen.queryByText(/not searched among words/)).toBeNull();
  });
});
