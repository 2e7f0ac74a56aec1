// The interface's one way to the cloud runtime API: each protocol step is one HTTP request with the sign-in
// session's bearer token, bounded in time and size, whose answer is checked before it is handed on. Every
// failure is a CloudError; the only loop of the client's own is the long-poll progress stream.
import { isContextMessage, isDraftingMessage, isMatterIntelligenceMessage } from "./checks";
import { abortError, CloudError, STREAM_UNAVAILABLE, statusError } from "./cloud-error";
import type {
  AdmissionAnswer,
  AdmissionLookup,
  DeliveryAcknowledgement,
  EgressDecision,
  EgressGateInput,
  NegotiationResult,
  ProgressPage,
  ResumeStagingAnswer,
  RunReconciliation,
  StagingAnswer,
} from "./messages";

export const DEFAULT_TIMEOUT_MS = 15_000;
export const DEFAULT_MAX_RESPONSE_BYTES = 10_485_760;
export const STREAM_PAGE_LIMIT_MS = 30_000;
export const STREAM_FIRST_DELAY_MS = 250;
export const STREAM_MAX_DELAY_MS = 8_000;
export const SEARCH_QUERY_MAX = 4_096;

const FINAL_CLOUD_STATES = new Set(["completed", "admission_rejected", "approval_rejected", "failed", "cancelled", "expired"]);
const STREAM_ABSENT_STATUSES = [404, 405, 501];

export interface CloudCredentials {
  /** The current access token of the user's sign-in session; asked again before every request. */
  credential(): Promise<string>;
}

/** The controlled drafting contract's own checks of an approval request and of the receipt it answers. */
export interface ControlledApprovalChecks {
  isApprovalRequest(value: unknown): boolean;
  isApprovalReceipt(value: unknown): boolean;
}

export interface CloudClientOptions {
  baseUrl: string;
  fetch?: (input: string, init: RequestInit) => Promise<Response>;
  timeoutMs?: number;
  maxResponseBytes?: number;
  /** The wait between failed stream pages; it ends early, failing, when the signal fires. */
  wait?: (ms: number, signal: AbortSignal) => Promise<void>;
  /** Without them, approval requests are refused before sending: there is no weaker check to fall back to. */
  controlledApproval?: ControlledApprovalChecks;
}

type Check<T> = (value: unknown) => T;

interface Exchange {
  method: "GET" | "POST" | "PUT";
  path: string;
  json?: unknown;
  bytes?: Uint8Array;
  signal?: AbortSignal;
  /** A stream page: one limit over the whole page, and these statuses mean the server has no stream. */
  page?: boolean;
}

const invalid = (): CloudError => new CloudError("invalid_response");
const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** An object with every required member and nothing outside the two lists; the values are not looked at. */
function members<T>(required: readonly string[], optional: readonly string[] = []): Check<T> {
  return (value) => {
    if (!isRecord(value)) throw invalid();
    for (const name of required) if (!Object.hasOwn(value, name)) throw invalid();
    for (const name of Object.keys(value)) if (!required.includes(name) && !optional.includes(name)) throw invalid();
    return value as T;
  };
}

function named<T>(check: (name: string, value: unknown) => boolean, name: string): Check<T> {
  return (value) => {
    if (!check(name, value)) throw invalid();
    return value as T;
  };
}

const RECEIPT_MEMBERS = [
  "receiptVersion", "receiptId", "tenantId", "principalId", "organizationId", "matterReference", "candidateArtefactId",
  "candidateVersionId", "candidateContentHash", "baseArtefactId", "baseVersionId", "baseContentHash", "resultId",
  "resultDigest", "runId", "reviewId", "role", "entitlement", "decision", "selfApprovalAllowed", "issuedAt", "expiresAt",
  "issuer", "issuerCapabilityDigest", "signingKeyId", "signatureAlgorithm", "signedPayloadDigest", "signature",
  "receiptDigest",
];
const APPROVAL_MEMBERS = [
  "approvalId", "tenantId", "matterReference", "runId", "stepId", "runRevision", "actionDigest", "inputRevisions",
  "artefactRevisions", "policyDigest", "expiresAt",
];
const DECISION_MEMBERS = [
  "protocolVersion", "decisionRequestId", "approvalId", "runId", "stepId", "approver", "expiresAt", "decision",
  "policyDigest", "actionDigest", "inputRevisions", "artefactRevisions", "recordId", "outcome", "decidedAt",
];
const ACTION_DIGEST = /^sha256:[a-f0-9]{64}$/;

const admissionAnswer = members<AdmissionAnswer>(["runId", "state", "duplicate", "resourceDecision"]);
const stagingAnswer = members<StagingAnswer>(["runId", "state", "inputReference", "inputHash", "cloudRevision"]);
const resumeAnswer = members<ResumeStagingAnswer>(["runId", "state", "uploadRequired", "cloudRevision"], ["inputReference", "inputHash"]);
const stateAnswer = members<{ runId: string; state: string }>(["runId", "state"]);
const progressPage = named<ProgressPage>(isContextMessage, "progressPage");

const admissionLookup: Check<AdmissionLookup> = (value) => {
  const answer = members<Record<string, unknown>>(["found"], ["runId", "state", "revision"])(value);
  if (answer.found === false) return { found: false };
  if (answer.found !== true || typeof answer.runId !== "string" || typeof answer.state !== "string" || typeof answer.revision !== "number") {
    throw invalid();
  }
  return { found: true, runId: answer.runId, state: answer.state, revision: answer.revision };
};

const approvalList: Check<Record<string, unknown>[]> = (value) => {
  if (!Array.isArray(value)) throw invalid();
  const item = members<Record<string, unknown>>(APPROVAL_MEMBERS);
  for (const entry of value) {
    const approval = item(entry);
    if (!Number.isInteger(approval.runRevision)) throw invalid();
    if (typeof approval.actionDigest !== "string" || !ACTION_DIGEST.test(approval.actionDigest)) throw invalid();
    if (typeof approval.expiresAt !== "string") throw invalid();
    if (!Array.isArray(approval.inputRevisions) || !Array.isArray(approval.artefactRevisions)) throw invalid();
  }
  return value as Record<string, unknown>[];
};

const objectList: Check<Record<string, unknown>[]> = (value) => {
  if (!Array.isArray(value) || !value.every(isRecord)) throw invalid();
  return value;
};

const anyAnswer: Check<void> = () => undefined;

function defaultWait(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal.aborted) return reject(abortError());
    const onAbort = () => {
      clearTimeout(timer);
      reject(abortError());
    };
    const timer = setTimeout(() => {
      signal.removeEventListener("abort", onAbort);
      resolve();
    }, ms);
    signal.addEventListener("abort", onAbort, { once: true });
  });
}

const isUnavailable = (value: unknown): boolean => value instanceof Error && value.message === STREAM_UNAVAILABLE && !(value instanceof CloudError);

/** Refuses a base address that is not https, unless it names this computer. */
function checkedBase(baseUrl: string): string {
  let url: URL;
  try {
    url = new URL(baseUrl);
  } catch {
    throw new Error("cloud_url_must_be_https");
  }
  const loopback = url.hostname === "127.0.0.1" || url.hostname === "localhost";
  if (url.protocol !== "https:" && !loopback) throw new Error("cloud_url_must_be_https");
  return url.href;
}

const utf8 = new TextDecoder("utf-8", { fatal: true });
const segment = encodeURIComponent;

export class CloudRuntimeClient {
  readonly baseUrl: string;
  private readonly fetchImpl: (input: string, init: RequestInit) => Promise<Response>;
  private readonly timeoutMs: number;
  private readonly maxResponseBytes: number;
  private readonly wait: (ms: number, signal: AbortSignal) => Promise<void>;
  private readonly approvalChecks: ControlledApprovalChecks | undefined;

  constructor(
    options: CloudClientOptions,
    private readonly credentials: CloudCredentials,
  ) {
    this.baseUrl = checkedBase(options.baseUrl);
    this.fetchImpl = options.fetch ?? ((input, init) => globalThis.fetch(input, init));
    this.timeoutMs = options.timeoutMs ?? DEFAULT_TIMEOUT_MS;
    this.maxResponseBytes = options.maxResponseBytes ?? DEFAULT_MAX_RESPONSE_BYTES;
    this.wait = options.wait ?? defaultWait;
    this.approvalChecks = options.controlledApproval;
  }

  negotiate(request: unknown): Promise<NegotiationResult> {
    return this.request({ method: "POST", path: "/v1/negotiate", json: request }, named(isContextMessage, "protocolNegotiationResult"));
  }

  async evaluateEgress(input: EgressGateInput): Promise<EgressDecision> {
    if (!isContextMessage("egressGateInput", input)) throw invalid();
    return this.request({ method: "POST", path: "/v1/egress-decisions", json: input }, named(isContextMessage, "egressDecision"));
  }

  admit(request: unknown): Promise<AdmissionAnswer> {
    return this.request({ method: "POST", path: "/v1/admissions", json: request }, admissionAnswer);
  }

  uploadInput(runId: string, bytes: Uint8Array): Promise<StagingAnswer> {
    return this.request({ method: "PUT", path: `/v1/runs/${segment(runId)}/input`, bytes }, stagingAnswer);
  }

  resumeStaging(runId: string): Promise<ResumeStagingAnswer> {
    return this.request({ method: "POST", path: `/v1/runs/${segment(runId)}/input/resume`, json: {} }, resumeAnswer);
  }

  progress(runId: string, cursor?: string | null): Promise<ProgressPage> {
    const query = cursor ? `?cursor=${segment(cursor)}` : "";
    return this.request({ method: "GET", path: `/v1/runs/${segment(runId)}/progress${query}` }, progressPage);
  }

  cancel(runId: string): Promise<{ runId: string; state: string }> {
    return this.request({ method: "POST", path: `/v1/runs/${segment(runId)}/cancel`, json: {} }, stateAnswer);
  }

  pause(runId: string): Promise<{ runId: string; state: string }> {
    return this.request({ method: "POST", path: `/v1/runs/${segment(runId)}/pause`, json: {} }, stateAnswer);
  }

  resume(runId: string): Promise<{ runId: string; state: string }> {
    return this.request({ method: "POST", path: `/v1/runs/${segment(runId)}/resume`, json: {} }, stateAnswer);
  }

  reconcile(runId: string, expectedRevision?: number): Promise<RunReconciliation> {
    const json = expectedRevision === undefined ? {} : { expectedRevision };
    return this.request({ method: "POST", path: `/v1/runs/${segment(runId)}/reconcile`, json }, named(isContextMessage, "runReconciliationDto"));
  }

  reconcileAdmission(desktopRequestId: string): Promise<AdmissionLookup> {
    return this.request({ method: "GET", path: `/v1/admissions/${segment(desktopRequestId)}` }, admissionLookup);
  }

  async download(runId: string, resultReference: string): Promise<Uint8Array> {
    const answer = await this.exchange({ method: "GET", path: `/v1/runs/${segment(runId)}/results/${segment(resultReference)}` });
    return answer ?? new Uint8Array();
  }

  acknowledge(runId: string, acknowledgement: DeliveryAcknowledgement): Promise<void> {
    return this.request({ method: "POST", path: `/v1/runs/${segment(runId)}/acknowledge`, json: acknowledgement }, anyAnswer);
  }

  issueMatterAuthorization(request: unknown): Promise<Record<string, unknown>> {
    return this.request({ method: "POST", path: "/v1/matter-authorizations", json: request }, named(isMatterIntelligenceMessage, "matterAuthorizationReceipt"));
  }

  issueDraftingAuthorization(request: unknown): Promise<Record<string, unknown>> {
    return this.request({ method: "POST", path: "/v1/drafting-authorizations", json: request }, named(isDraftingMessage, "draftingAuthorizationReceipt"));
  }

  async requestControlledDraftApproval(request: unknown): Promise<Record<string, unknown>> {
    const checks = this.approvalChecks;
    if (checks === undefined || !checks.isApprovalRequest(request)) throw invalid();
    const receipt = members<Record<string, unknown>>(RECEIPT_MEMBERS);
    return this.request({ method: "POST", path: "/v1/controlled-draft-approvals", json: request }, (value) => {
      const answer = receipt(value);
      if (!checks.isApprovalReceipt(answer)) throw invalid();
      return answer;
    });
  }

  listApprovals(): Promise<Record<string, unknown>[]> {
    return this.request({ method: "GET", path: "/v1/approvals" }, approvalList);
  }

  decideApproval(approvalId: string, decision: unknown): Promise<Record<string, unknown>> {
    return this.request({ method: "POST", path: `/v1/approvals/${segment(approvalId)}/decision`, json: decision }, members(DECISION_MEMBERS));
  }

  async semanticSearch(runId: string, query: string, limit = 20): Promise<Record<string, unknown>[]> {
    if (typeof query !== "string" || query.trim() === "" || query.length > SEARCH_QUERY_MAX) throw invalid();
    if (!Number.isInteger(limit) || limit < 1 || limit > 100) throw invalid();
    const path = `/v1/runs/${segment(runId)}/matter-concepts?q=${segment(query)}&limit=${limit}`;
    return this.request({ method: "GET", path }, objectList);
  }

  /**
   * Long-poll pages of the run's progress until a page reports a final cloud state or the signal fires. A failed
   * page is tried again after 250 ms, doubling up to 8 s, and the delay starts over after any page arrives; a
   * server without a stream ends it with "progress_stream_unavailable", a fired signal with "Operation aborted".
   */
  async *streamProgress(runId: string, cursor: string | null | undefined, signal: AbortSignal): AsyncGenerator<ProgressPage> {
    let position = cursor ?? undefined;
    let delay = STREAM_FIRST_DELAY_MS;
    while (!signal.aborted) {
      let page: ProgressPage;
      try {
        const query = `waitMs=20000&limit=128${position ? `&cursor=${segment(position)}` : ""}`;
        page = await this.request({ method: "GET", path: `/v1/runs/${segment(runId)}/progress/stream?${query}`, signal, page: true }, progressPage);
      } catch (failure) {
        if (signal.aborted) throw abortError();
        if (isUnavailable(failure) || !(failure instanceof CloudError) || !failure.retryable) throw failure;
        await this.wait(delay, signal);
        delay = Math.min(delay * 2, STREAM_MAX_DELAY_MS);
        continue;
      }
      delay = STREAM_FIRST_DELAY_MS;
      yield page;
      if (page.nextCursor) position = page.nextCursor;
      if (page.events.some((event) => typeof event.state === "string" && FINAL_CLOUD_STATES.has(event.state))) return;
    }
    throw abortError();
  }

  // Status 204 runs the check on no value (undefined); any other answer must be JSON text.
  private async request<T>(exchange: Exchange, check: Check<T>): Promise<T> {
    const bytes = await this.exchange(exchange);
    let value: unknown;
    if (bytes !== null) {
      try {
        value = JSON.parse(utf8.decode(bytes));
      } catch {
        throw invalid();
      }
    }
    try {
      return check(value);
    } catch (failure) {
      throw failure instanceof CloudError ? failure : invalid();
    }
  }

  // One request: the body bytes of a successful answer, or null for 204. The time limit runs until the status
  // and headers arrive and then again for every chunk of the body, so an answer that stops sending fails instead
  // of hanging; a stream page has one limit over the whole page and follows the caller's signal.
  private async exchange(exchange: Exchange): Promise<Uint8Array | null> {
    const { signal } = exchange;
    if (signal?.aborted) throw abortError();
    const controller = new AbortController();
    let timedOut = false;
    let reader: ReadableStreamDefaultReader<Uint8Array> | undefined;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const arm = (ms: number) => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        timedOut = true;
        controller.abort();
        reader?.cancel().catch(() => undefined);
      }, ms);
    };
    const follow = () => {
      controller.abort();
      reader?.cancel().catch(() => undefined);
    };
    signal?.addEventListener("abort", follow, { once: true });
    const failed = (failure: unknown): unknown => {
      if (signal?.aborted) return abortError();
      if (failure instanceof CloudError || isUnavailable(failure)) return failure;
      return new CloudError(timedOut ? "timeout" : "offline");
    };
    try {
      arm(exchange.page ? STREAM_PAGE_LIMIT_MS : this.timeoutMs);
      let response: Response;
      try {
        const token = await this.credentials.credential();
        const headers: Record<string, string> = { authorization: `Bearer ${token}` };
        let body: BodyInit | undefined;
        if (exchange.bytes !== undefined) {
          headers["content-type"] = "application/octet-stream";
          body = exchange.bytes as unknown as BodyInit;
        } else if (exchange.json !== undefined) {
          headers["content-type"] = "application/json";
          body = JSON.stringify(exchange.json);
        }
        response = await this.fetchImpl(new URL(exchange.path, this.baseUrl).href, {
          method: exchange.method,
          headers,
          body,
          signal: controller.signal,
        });
      } catch (failure) {
        throw failed(failure);
      }
      if (!exchange.page) clearTimeout(timer);
      if (response.status < 200 || response.status > 299) {
        response.body?.cancel().catch(() => undefined);
        if (exchange.page && STREAM_ABSENT_STATUSES.includes(response.status)) throw new Error(STREAM_UNAVAILABLE);
        throw statusError(response.status);
      }
      if (response.status === 204) {
        response.body?.cancel().catch(() => undefined);
        return null;
      }
      try {
        reader = response.body?.getReader();
        return await this.readBody(reader, exchange.page ? undefined : arm, () => timedOut || signal?.aborted === true);
      } catch (failure) {
        throw failed(failure);
      }
    } finally {
      clearTimeout(timer);
      signal?.removeEventListener("abort", follow);
    }
  }

  // Reads the body with a running count: past the cap the read is cancelled and never finished.
  private async readBody(
    reader: ReadableStreamDefaultReader<Uint8Array> | undefined,
    arm: ((ms: number) => void) | undefined,
    stopped: () => boolean,
  ): Promise<Uint8Array> {
    if (reader === undefined) return new Uint8Array();
    const chunks: Uint8Array[] = [];
    let total = 0;
    for (;;) {
      arm?.(this.timeoutMs);
      const { done, value } = await reader.read();
      // A cancelled read ends as if the body were complete; the timer or the signal says it was not.
      if (stopped()) throw new Error("body read stopped");
      if (done) break;
      total += value.byteLength;
      if (total > this.maxResponseBytes) {
        reader.cancel().catch(() => undefined);
        throw new CloudError("body_too_large");
      }
      chunks.push(value);
    }
    const bytes = new Uint8Array(total);
    let offset = 0;
    for (const chunk of chunks) {
      bytes.set(chunk, offset);
      offset += chunk.byteLength;
    }
    return bytes;
  }
}
