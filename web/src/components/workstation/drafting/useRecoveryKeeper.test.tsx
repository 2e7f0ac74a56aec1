import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { readBrowserCheckpoint } from "../../../lib/drafting/checkpoint-storage";
import { AUTOSAVE_DELAY_MS } from "../../../lib/drafting/recovery-keeper";
import { useRecoveryKeeper } from "./useRecoveryKeeper";

const scope = { workspacePath: null, userId: null, matterId: "m-1" };

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

it("writes a change made before the keeper has read the checkpoint", async () => {
  const { rerender } = renderHook(({ content }) => useRecoveryKeeper(scope, { content, title: "T" }, () => {}), {
    initialProps: { content: "<p>drawn</p>" },
  });
  // The editor's first input, before the keeper's open has run.
  rerender({ content: "<p>drawn</p><p>typed at once</p>" });
  await act(() => vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS + 10));
  expect(readBrowserCheckpoint(localStorage, "browser::anonymous::m-1", Date.now())?.content).toBe("<p>drawn</p><p>typed at once</p>");
});
