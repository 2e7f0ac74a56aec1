import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { SaveDraftResult } from "../../../lib/matter";
import { useDraftHolder } from "./useDraftHolder";

afterEach(() => cleanup());

function saver(results: boolean[]) {
  const saves: { content: string; title: string }[] = [];
  const saveDraft = async (content: string, title: string): Promise<SaveDraftResult> => {
    saves.push({ content, title });
    const ok = results.shift() ?? true;
    return ok
      ? { ok: true, draft: { id: `v-${saves.length}`, title, content, versionNumber: saves.length, metadata: {} } }
      : { ok: false, error: "disk full" };
  };
  return { saves, saveDraft };
}

const generated = { content: "# Plea\n- one", title: "Plea" };

describe("generated draft intake", () => {
  it("saves unsaved edits as a version first and then the generated draft, in that order", async () => {
    const { saves, saveDraft } = saver([]);
    const { result } = renderHook(() => useDraftHolder("m-1", [], saveDraft));
    act(() => result.current.setContent("<p>my edits</p>"));
    let switched = 0;
    await act(async () => expect(await result.current.intake(generated, () => (switched += 1))).toBe(true));
    expect(saves).toEqual([
      { content: "<p>my edits</p>", title: "Untitled Draft" },
      { content: "<h1>Plea</h1><ul><li>one</li></ul>", title: "Plea" },
    ]);
    expect(switched).toBe(1);
    expect(result.current).toMatchObject({ content: "<h1>Plea</h1><ul><li>one</li></ul>", title: "Plea", revision: "v-2" });
  });

  it("keeps the edits unchanged when saving them first fails", async () => {
    const { saves, saveDraft } = saver([false]);
    const { result } = renderHook(() => useDraftHolder("m-1", [], saveDraft));
    act(() => result.current.setContent("<p>my edits</p>"));
    await act(async () => expect(await result.current.intake(generated, () => {})).toBe(false));
    expect(saves).toHaveLength(1);
    expect(result.current).toMatchObject({ content: "<p>my edits</p>", title: "Untitled Draft", revision: null });
  });

  it("takes a generated draft without a first save when nothing changed since the load, and ignores one without a matter", async () => {
    const { saves, saveDraft } = saver([]);
    const versions = [{ id: "v-0", title: "Loaded", content: "<p>loaded</p>", versionNumber: 1, metadata: {} }];
    const { result, rerender } = renderHook(({ matter }) => useDraftHolder(matter, versions, saveDraft), {
      initialProps: { matter: "m-1" as string | null },
    });
    expect(result.current.content).toBe("<p>loaded</p>");
    await act(() => result.current.intake(generated, () => {}));
    expect(saves.map((s) => s.title)).toEqual(["Plea"]);
    rerender({ matter: null });
    expect(result.current).toMatchObject({ content: "", title: "Untitled Draft", revision: null });
    await act(async () => expect(await result.current.intake(generated, () => {})).toBe(false));
    expect(saves).toHaveLength(1);
  });

  it("does not reload the content from the version its own save added", async () => {
    const { saveDraft } = saver([]);
    let versions = [{ id: "v-0", title: "Loaded", content: "<p>loaded</p>", versionNumber: 1, metadata: {} }];
    const { result, rerender } = renderHook(() => useDraftHolder("m-1", versions, saveDraft));
    act(() => result.current.setContent("<p>typed</p>"));
    await act(() => result.current.save());
    versions = [...versions, { id: "v-1", title: "Loaded", content: "<p>other</p>", versionNumber: 2, metadata: {} }];
    rerender();
    expect(result.current.content).toBe("<p>typed</p>");
    expect(result.current.revision).toBe("v-1");
  });
});
