// @vitest-environment node
// The cloud runtime client against the loopback fake over real HTTP: answer checks, the error table, the time
// and size limits of a body, and the long-poll stream with its back-off.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startFakeCloud, type FakeCloud, type Fault } from "../../../../e2e/lib/fake-cloud.mjs";
import { egressGateInput, negotiationRequest } from "../../test-support/runtime-protocol";
import { CloudRuntimeClient, DEFAULT_MAX_RESPONSE_BYTES, type CloudClientOptions } from "./cloud-client";
import { CloudError } from "./cloud-error";

let cloud: FakeCloud;
let runId: string;

const credentials = { credential: async () => cloud.token };
const client = (options: Partial<CloudClientOptions> = {}) => new CloudRuntimeClient({ baseUrl: cloud.url, ...options }, credentials);

async function failure(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  throw new Error("expected a failure");
}

async function cloudCode(promise: Promise<unknown>): Promise<string> {
  const error = await failure(promise);
  expect(error).toBeInstanceOf(CloudError);
  return (error as CloudError).code;
}

beforeAll(async () => {
  cloud = await startFakeCloud();
  runId = (await client().admit({ desktopRequestId: "request-client" })).runId;
});

afterAll(async () => {
  await cloud.close();
});

describe("CloudRuntimeClient", () => {
  it("takes https, and plain http only for this computer", () => {
    const cases: [string, boolean][] = [
      ["https://runtime.example/api", true],
      ["http://127.0.0.1:9/", true],
      ["http://localhost:9/", true],
      ["http://runtime.example/", false],
      ["http://127.0.0.2/", false],
      ["not a url", false],
    ];
    for (const [baseUrl, accepted] of cases) {
      const build = () => new CloudRuntimeClient({ baseUrl }, credentials);
      if (accepted) expect(build, baseUrl).not.toThrow();
      else expect(build, baseUrl).toThrow("cloud_url_must_be_https");
    }
  });

  it("sends the bearer token and checks the fake's own answers", async () => {
    const c = client();
    const negotiated = await c.negotiate(negotiationRequest());
    expect(negotiated.selectedVersion).toBe(1);
    expect(cloud.calls("negotiate").at(-1)?.headers.authorization).toBe(`Bearer ${cloud.token}`);
    const decision = await c.evaluateEgress(egressGateInput() as never);
    expect(decision.outcome).toBe("allow");
    const staged = await c.uploadInput(runId, new TextEncoder().encode("{}"));
    expect(staged.state).toBe("queued");
    expect(cloud.calls("upload").at(-1)?.headers["content-type"]).toBe("application/octet-stream");
    expect(await c.resumeStaging(runId)).toMatchObject({ runId, uploadRequired: false });
    cloud.advance(runId, "running");
    expect((await c.progress(runId)).events).toHaveLength(1);
    expect((await c.progress(runId, "1")).events).toHaveLength(0);
    expect(cloud.calls("progress").at(-1)?.query).toBe("?cursor=1");
    expect(await c.reconcile(runId)).toMatchObject({ runId, state: "running" });
    expect(cloud.calls("reconcile").at(-1)?.body).toEqual({});
    await c.reconcile(runId, 4);
    expect(cloud.calls("reconcile").at(-1)?.body).toEqual({ expectedRevision: 4 });
    expect(await c.reconcileAdmission("request-client")).toEqual({ found: true, runId, state: "running", revision: expect.any(Number) });
    expect(await c.reconcileAdmission("request-unknown")).toEqual({ found: false });
    expect(await c.pause(runId)).toEqual({ runId, state: "paused" });
    expect(await c.resume(runId)).toEqual({ runId, state: "queued" });
    expect(await c.listApprovals()).toEqual([]);
    expect(await c.semanticSearch(runId, "limitation period")).toEqual([]);
    expect(cloud.calls("concepts").at(-1)?.query).toBe("?q=limitation%20period&limit=20");
  });

  it("refuses each answer of the wrong shape with invalid_response", async () => {
    const c = client();
    const approval = {
      approvalId: "approval-1", tenantId: "t", matterReference: "m", runId: "r", stepId: "s", runRevision: 1,
      actionDigest: `sha256:${"a".repeat(64)}`, inputRevisions: [], artefactRevisions: [], policyDigest: "p", expiresAt: "later",
    };
    const cases: [string, Fault, () => Promise<unknown>][] = [
      ["admit", { json: { runId: "r", state: "staging", duplicate: false, resourceDecision: {}, extra: 1 } }, () => c.admit({})],
      ["admit", { json: { runId: "r", state: "staging", resourceDecision: {} } }, () => c.admit({})],
      ["admit", { json: [] }, () => c.admit({})],
      ["upload", { json: { runId, state: "queued", inputReference: "i", inputHash: "h" } }, () => c.uploadInput(runId, new Uint8Array())],
      ["resumeStaging", { json: { runId, state: "queued", uploadRequired: false, cloudRevision: 1, note: "" } }, () => c.resumeStaging(runId)],
      ["progress", { json: { runId, events: [{}], hasMore: false } }, () => c.progress(runId)],
      ["cancel", { json: null }, () => c.cancel(runId)],
      ["negotiate", { json: { selectedVersion: 2 } }, () => c.negotiate({})],
      ["egress", { json: { outcome: "allow" } }, () => c.evaluateEgress(egressGateInput() as never)],
      ["reconcile", { json: { runId, state: "queued" } }, () => c.reconcile(runId)],
      ["admission", { json: { found: true, runId: "r", state: "queued" } }, () => c.reconcileAdmission("x")],
      ["admission", { json: { found: "yes" } }, () => c.reconcileAdmission("x")],
      ["approvals", { json: [{ ...approval, runRevision: 1.5 }] }, () => c.listApprovals()],
      ["approvals", { json: [{ ...approval, actionDigest: "sha256:ABC" }] }, () => c.listApprovals()],
      ["approvals", { json: [{ ...approval, extra: true }] }, () => c.listApprovals()],
      ["decision", { json: { approvalId: "a" } }, () => c.decideApproval("a", {})],
      ["concepts", { json: [{}, null] }, () => c.semanticSearch(runId, "q")],
      ["concepts", { json: [[]] }, () => c.semanticSearch(runId, "q")],
      ["matterAuthorization", { json: {} }, () => c.issueMatterAuthorization({})],
      ["progress", { raw: "{not json" }, () => c.progress(runId)],
      ["progress", { raw: new Uint8Array([0x7b, 0xff, 0x7d]) }, () => c.progress(runId)],
      ["acknowledge", { status: 200, empty: true }, () => c.acknowledge(runId, { referenceId: "r", kind: "delivery_acknowledgement", digest: "d" })],
      ["cancel", { status: 204 }, () => c.cancel(runId)],
      ["admit", { status: 418 }, () => c.admit({})],
    ];
    for (const [route, fault, call] of cases) {
      cloud.fault(route, fault);
      expect(await cloudCode(call()), `${route} ${JSON.stringify(fault)}`).toBe("invalid_response");
    }
  });

  it("accepts any JSON or no content as an acknowledgement", async () => {
    const c = client();
    const ack = { referenceId: "result:x", kind: "delivery_acknowledgement" as const, digest: "d" };
    cloud.fault("acknowledge", { json: { ok: true } });
    await expect(c.acknowledge(runId, ack)).resolves.toBeUndefined();
    cloud.fault("acknowledge", { status: 204 });
    await expect(c.acknowledge(runId, ack)).resolves.toBeUndefined();
  });

  it("refuses local input that fails its check before sending", async () => {
    const c = client();
    const before = cloud.requests.length;
    const query4097 = "q".repeat(4_097);
    const calls: (() => Promise<unknown>)[] = [
      () => c.evaluateEgress({ ...egressGateInput(), protocolVersion: 2 } as never),
      () => c.semanticSearch(runId, query4097),
      () => c.semanticSearch(runId, "   "),
      () => c.semanticSearch(runId, "q", 0),
      () => c.semanticSearch(runId, "q", 101),
      () => c.requestControlledDraftApproval({}),
    ];
    for (const call of calls) expect(await cloudCode(call())).toBe("invalid_response");
    expect(cloud.requests.length).toBe(before);
    await expect(c.semanticSearch(runId, "q".repeat(4_096), 100)).resolves.toEqual([]);
  });

  it("maps statuses to codes and retryable flags", async () => {
    const c = client();
    const cases: [number, string, boolean][] = [
      [401, "unauthenticated", false],
      [403, "forbidden", false],
      [404, "not_found", false],
      [409, "conflict", true],
      [500, "server", true],
      [503, "server", true],
    ];
    for (const [status, code, retryable] of cases) {
      cloud.fault("cancel", { status });
      const error = (await failure(c.cancel(runId))) as CloudError;
      expect([error.code, error.retryable, error.errorReference]).toEqual([code, retryable, `error:cloud:${code}`]);
    }
    const lost = new CloudRuntimeClient({ baseUrl: cloud.url }, { credential: async () => "someone-else" });
    expect(await cloudCode(lost.cancel(runId))).toBe("unauthenticated");
    const noToken = new CloudRuntimeClient({ baseUrl: cloud.url }, { credential: async () => Promise.reject(new Error("signed out")) });
    expect(await cloudCode(noToken.cancel(runId))).toBe("offline");
  });

  it("reports a refused connection as offline and withheld headers as timeout", async () => {
    const gone = await startFakeCloud();
    const url = gone.url;
    await gone.close();
    expect(await cloudCode(new CloudRuntimeClient({ baseUrl: url }, credentials).cancel(runId))).toBe("offline");
    cloud.fault("cancel", { withhold: true });
    expect(await cloudCode(client({ timeoutMs: 300 }).cancel(runId))).toBe("timeout");
  });

  it("reads a body up to the cap and cancels one past it", async () => {
    const c = client();
    cloud.complete(runId, "result bytes");
    const reference = `result:${runId}`;
    cloud.fault("download", { size: DEFAULT_MAX_RESPONSE_BYTES });
    expect((await c.download(runId, reference)).byteLength).toBe(DEFAULT_MAX_RESPONSE_BYTES);
    cloud.fault("download", { size: DEFAULT_MAX_RESPONSE_BYTES + 1 });
    expect(await cloudCode(c.download(runId, reference))).toBe("body_too_large");
    cloud.fault("progress", { size: DEFAULT_MAX_RESPONSE_BYTES });
    expect((await c.progress(runId)).runId).toBe(runId);
    cloud.fault("progress", { size: DEFAULT_MAX_RESPONSE_BYTES + 1 });
    expect(await cloudCode(c.progress(runId))).toBe("body_too_large");
    // An endless answer ends too: the read is cancelled at the cap, never finished.
    cloud.fault("download", { endless: true });
    const error = (await failure(c.download(runId, reference))) as CloudError;
    expect([error.code, error.retryable]).toEqual(["body_too_large", false]);
    expect(new TextDecoder().decode(await c.download(runId, reference))).toBe("result bytes");
  });

  it("fails a body that stops with timeout and one cut off with offline", async () => {
    cloud.fault("progress", { stall: 5 });
    expect(await cloudCode(client({ timeoutMs: 300 }).progress(runId))).toBe("timeout");
    cloud.fault("progress", { drop: 5 });
    expect(await cloudCode(client().progress(runId))).toBe("offline");
  });
});

describe("CloudRuntimeClient.streamProgress", () => {
  async function streamed(c: CloudRuntimeClient, id: string, signal = new AbortController().signal) {
    const pages: unknown[] = [];
    try {
      for await (const page of c.streamProgress(id, null, signal)) pages.push(page);
      return { pages, end: "done" };
    } catch (error) {
      return { pages, end: error instanceof CloudError ? error.code : (error as Error).message };
    }
  }

  async function freshRun(name: string): Promise<string> {
    return (await client().admit({ desktopRequestId: name })).runId;
  }

  it("ends with progress_stream_unavailable when the server has no stream", async () => {
    const id = await freshRun("request-stream-absent");
    for (const status of [404, 405, 501]) {
      cloud.fault("stream", { status });
      expect((await streamed(client(), id)).end).toBe("progress_stream_unavailable");
    }
    cloud.fault("stream", { status: 401 });
    expect((await streamed(client(), id)).end).toBe("unauthenticated");
  });

  it("backs off from 250 ms doubling to 8 s, starts over after a page and ends after a final state", async () => {
    const id = await freshRun("request-stream-backoff");
    const waits: number[] = [];
    const c = client({ wait: async (ms) => void waits.push(ms) });
    for (let i = 0; i < 7; i++) cloud.fault("stream", { status: 500 });
    cloud.advance(id, "running");
    const pages: { events: { state?: string }[] }[] = [];
    for await (const page of c.streamProgress(id, null, new AbortController().signal)) {
      pages.push(page as never);
      if (pages.length > 1) continue;
      cloud.fault("stream", { status: 409 });
      cloud.fault("stream", { status: 409 });
      cloud.advance(id, "completed");
      cloud.advance(id, "running");
    }
    expect(waits).toEqual([250, 500, 1_000, 2_000, 4_000, 8_000, 8_000, 250, 500]);
    expect(pages.map((page) => page.events.map((event) => event.state))).toEqual([["running"], ["completed", "running"]]);
    expect(cloud.calls("stream").at(-1)?.query).toBe("?waitMs=20000&limit=128&cursor=1");
  });

  it("ends with the abort error when the signal fires during a wait or a held page", async () => {
    const id = await freshRun("request-stream-abort");
    const controller = new AbortController();
    const held = streamed(client(), id, controller.signal);
    setTimeout(() => controller.abort(), 100);
    expect(await held).toEqual({ pages: [], end: "Operation aborted" });

    const waiting = new AbortController();
    cloud.fault("stream", { status: 500 });
    const c = client({ wait: (_ms, signal) => new Promise((_, reject) => {
      signal.addEventListener("abort", () => reject(new DOMException("Operation aborted", "AbortError")));
      waiting.abort();
    }) });
    const ended = await streamed(c, id, waiting.signal);
    expect(ended).toEqual({ pages: [], end: "Operation aborted" });
  });
});
