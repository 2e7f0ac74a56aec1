// The workspace's document egress policy in the page: read once per workspace, replaced by an import, kept as it
// was by a cancelled or refused one, never shown for another workspace; the selection's status texts.
import { act, cleanup, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  EgressPolicyContext,
  EgressPolicyControl,
  NO_POLICY_TEXT,
  policySummary,
  useEgressPolicySource,
  type EgressPolicyPorts,
  type EgressPolicySource,
} from "./egress-policy";

afterEach(cleanup);

const bundle = (members: Record<string, unknown> = {}) =>
  JSON.stringify({ revision: 3, approvals: [{}, {}], expiresAt: "2030-01-01T00:00:00Z", ...members });

function ports(kept: Record<string, string | null>, change: Partial<EgressPolicyPorts> = {}) {
  const value = {
    read: vi.fn(async (workspacePath: string) => kept[workspacePath] ?? null),
    import: vi.fn(async (_workspacePath: string, sourcePath: string) => `imported ${sourcePath}`),
    pick: vi.fn(async (): Promise<string | null> => "/picked/policy.json"),
    ...change,
  };
  return value;
}

describe("useEgressPolicySource", () => {
  it("reads the kept text of each workspace and shows none of another's", async () => {
    const fake = ports({ "/a": "text of a", "/b": null });
    const { result, rerender } = renderHook(({ path }) => useEgressPolicySource(path, fake), { initialProps: { path: "/a" as string | null } });
    await waitFor(() => expect(result.current.text).toBe("text of a"));
    rerender({ path: "/b" });
    expect(result.current.text).toBeNull();
    await waitFor(() => expect(fake.read).toHaveBeenCalledWith("/b"));
    expect(result.current.text).toBeNull();
    rerender({ path: null });
    expect(result.current.text).toBeNull();
    expect(fake.read).toHaveBeenCalledTimes(2);
    // the same inputs give the same object, so that the context does not re-render its readers
    const before = result.current;
    rerender({ path: null });
    expect(result.current).toBe(before);
  });

  const cancelled = async (): Promise<string | null> => null;
  it.each<[string, Partial<EgressPolicyPorts>, string, string | null, number]>([
    ["an import", {}, "imported /picked/policy.json", null, 1],
    ["a cancelled dialog", { pick: cancelled }, "kept", null, 0],
    [
      "a refused import",
      { import: vi.fn(async () => Promise.reject("Document egress policy exceeds the 1 MiB limit")) },
      "kept",
      "The document egress policy was not imported: Document egress policy exceeds the 1 MiB limit",
      1,
    ],
    ["a failed dialog", { pick: async () => Promise.reject(new Error("no portal")) }, "kept", "The document egress policy was not imported: no portal", 0],
  ])("%s", async (_name, change, text, error, imports) => {
    const fake = ports({ "/a": "kept" }, change);
    const { result } = renderHook(() => useEgressPolicySource("/a", fake));
    await waitFor(() => expect(result.current.text).toBe("kept"));
    await act(() => result.current.importFile());
    expect(result.current).toMatchObject({ text, error, busy: false });
    expect(fake.import).toHaveBeenCalledTimes(imports);
  });

  it("says why a kept text could not be read and counts it as none", async () => {
    const fake = ports({}, { read: async () => Promise.reject('Path ".tessaron" contains a symbolic link') });
    const { result } = renderHook(() => useEgressPolicySource("/a", fake));
    await waitFor(() => expect(result.current.error).toBe('The document egress policy could not be read: Path ".tessaron" contains a symbolic link'));
    expect(result.current.text).toBeNull();
  });
});

describe("policySummary", () => {
  const now = Date.parse("2029-06-01T00:00:00Z");
  it.each([
    [bundle(), { revision: 3, approvals: 2, expiresAt: "2030-01-01T00:00:00Z", expired: false }],
    [bundle({ expiresAt: "2029-06-01T00:00:00Z" }), { revision: 3, approvals: 2, expiresAt: "2029-06-01T00:00:00Z", expired: true }],
    [bundle({ revision: "3", approvals: null, expiresAt: 7 }), { revision: null, approvals: 0, expiresAt: "", expired: true }],
    ["[1]", null],
    ["{", null],
    ["null", null],
  ])("%s", (text, summary) => {
    expect(policySummary(text, now)).toEqual(summary);
  });
});

describe("EgressPolicyControl", () => {
  const show = (source: Partial<EgressPolicySource>) => {
    const importFile = vi.fn(async () => {});
    render(
      <EgressPolicyContext.Provider value={{ text: null, busy: false, error: null, importFile, ...source }}>
        <EgressPolicyControl />
      </EgressPolicyContext.Provider>,
    );
    return importFile;
  };

  it.each([
    [null, NO_POLICY_TEXT],
    [bundle({ approvals: [{}] }), "Revision 3 · 1 approved document version · valid until 2030-01-01T00:00:00Z"],
    [bundle({ expiresAt: "2001-01-01T00:00:00Z" }), "Revision 3 · 2 approved document versions · expired 2001-01-01T00:00:00Z. Import a current policy."],
    ["not json", "The kept document egress policy is not readable. Import it again."],
  ])("%s", (text, status) => {
    show({ text });
    expect(screen.getByRole("group", { name: "Document egress policy" }).textContent).toContain(status);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("imports from its button, shows the failure as an alert and holds the button while busy", () => {
    const importFile = show({ error: "The document egress policy was not imported: no" });
    fireEvent.click(screen.getByRole("button", { name: "Import policy file..." }));
    expect(importFile).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("alert").textContent).toBe("The document egress policy was not imported: no");
    cleanup();
    show({ busy: true });
    expect((screen.getByRole("button", { name: "Importing policy..." }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("is absent without a source", () => {
    render(<EgressPolicyControl />);
    expect(screen.queryByRole("group")).toBeNull();
  });
});
