import { describe, expect, it } from "vitest";
import { ScopeQueues } from "./scope-queue";

describe("ScopeQueues.settled", () => {
  it("resolves once every task queued so far has settled, failed ones included", async () => {
    const queues = new ScopeQueues();
    const done: string[] = [];
    let release!: () => void;
    void queues.run("matter:a", () => new Promise<void>((resolve) => (release = resolve)).then(() => void done.push("a")));
    void queues.run("workspace", async () => {
      done.push("w");
      throw new Error("refused");
    }).catch(() => undefined);
    const settled = queues.settled().then(() => done.push("settled"));
    await new Promise((r) => setTimeout(r, 10));
    expect(done).toEqual(["w"]);
    release();
    await settled;
    expect(done).toEqual(["w", "a", "settled"]);
    await expect(new ScopeQueues().settled()).resolves.toBeUndefined();
  });
});
