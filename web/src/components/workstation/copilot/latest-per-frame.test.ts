import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeFrames } from "../../../test-support/fake-frames";
import { latestPerFrame } from "./latest-per-frame";

afterEach(() => vi.unstubAllGlobals());

describe("latestPerFrame", () => {
  it.each([
    { name: "several values in one frame: the newest, once", steps: ["push a", "push b", "push c", "frame"], applied: ["c"] },
    { name: "one value per frame: each", steps: ["push a", "frame", "push b", "frame"], applied: ["a", "b"] },
    { name: "a frame with nothing kept applies nothing", steps: ["frame", "push a", "frame", "frame"], applied: ["a"] },
    { name: "flush applies the kept value at once and not again at the frame", steps: ["push a", "push b", "flush", "frame"], applied: ["b"] },
    { name: "cancel drops the kept value", steps: ["push a", "cancel", "frame", "flush"], applied: [] },
    { name: "pushing after a cancel asks for a new frame", steps: ["push a", "cancel", "push b", "frame"], applied: ["b"] },
  ])("$name", ({ steps, applied }) => {
    const clock = fakeFrames();
    const seen: string[] = [];
    const batch = latestPerFrame((value: string) => seen.push(value));
    for (const step of steps) {
      const [verb, value] = step.split(" ");
      if (verb === "push") batch.push(value);
      else if (verb === "frame") clock.come();
      else if (verb === "flush") batch.flush();
      else batch.cancel();
      expect(clock.asked).toBeLessThanOrEqual(1);
    }
    expect(seen).toEqual(applied);
  });

  it("without animation frames, applies the newest value on the next task", async () => {
    vi.stubGlobal("requestAnimationFrame", undefined);
    const seen: number[] = [];
    const batch = latestPerFrame((value: number) => seen.push(value));
    batch.push(1);
    batch.push(2);
    expect(seen).toEqual([]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(seen).toEqual([2]);
  });
});
