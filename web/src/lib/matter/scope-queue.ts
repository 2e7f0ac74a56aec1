// One command at a time per revision scope: a task starts when the one before it in its scope has settled, so
// it reads the revision that the previous answer stored. Scopes do not wait for each other.
export class ScopeQueues {
  private tails = new Map<string, Promise<unknown>>();

  run<T>(scopeKey: string, task: () => Promise<T>): Promise<T> {
    const before = this.tails.get(scopeKey) ?? Promise.resolve();
    const run = before.then(task);
    const tail = run.then(
      () => undefined,
      () => undefined,
    );
    this.tails.set(scopeKey, tail);
    void tail.then(() => {
      if (this.tails.get(scopeKey) === tail) this.tails.delete(scopeKey);
    });
    return run;
  }

  /** Resolves once every task queued so far has settled. */
  settled(): Promise<void> {
    return Promise.all(this.tails.values()).then(() => undefined);
  }
}
