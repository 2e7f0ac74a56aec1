// A loopback fake of the cloud runtime API under "/v1/", for the unit tests of the runtime client and for the
// end-to-end runs in the real window. It keeps runs in memory (admission, staged input, progress events, a
// result, acknowledgement), answers with the bearer token it was given, records every request, and lets a test
// script a fault for the next request to a route. It signs with the fixture keys of host/tests/fixtures/trust
// or with a key a test hands it.
import { createHash, createPrivateKey, generateKeyPairSync, sign } from "node:crypto";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const TRUST_FIXTURES = path.resolve(here, "..", "..", "host", "tests", "fixtures", "trust");
export const TOKEN = "fake-cloud-access-token";

export const sha256Text = (bytes) => `sha256:${createHash("sha256").update(bytes).digest("hex")}`;

/** The fixture bundle's key entry of a purpose, with its private key. */
export function fixtureKey(purpose) {
  const bundle = JSON.parse(readFileSync(path.join(TRUST_FIXTURES, "bundle.json"), "utf8"));
  const entry = bundle.keys.find((key) => key.purpose === purpose);
  return { ...entry, privateKey: createPrivateKey(readFileSync(path.join(TRUST_FIXTURES, `${purpose}.key`))) };
}

/** A new signing key of the algorithm, in the form of a fixture key. */
export function generateSigningKey({ issuer, signingKeyId, issuerCapabilityDigest, signatureAlgorithm = "ed25519" }) {
  const { privateKey, publicKey } =
    signatureAlgorithm === "ed25519" ? generateKeyPairSync("ed25519") : generateKeyPairSync("ec", { namedCurve: "P-256" });
  const { kty, crv, x, y } = publicKey.export({ format: "jwk" });
  const publicJwk = y === undefined ? { kty, crv, x } : { kty, crv, x, y };
  return { issuer, signingKeyId, issuerCapabilityDigest, signatureAlgorithm, publicJwk, privateKey };
}

/** The base64url signature over the UTF-8 text, as the receipts carry it: Ed25519, or P-256 with r || s. */
export function signText(text, { privateKey, signatureAlgorithm }, { der = false } = {}) {
  const message = Buffer.from(text, "utf8");
  const signature =
    signatureAlgorithm === "ed25519"
      ? sign(null, message, privateKey)
      : sign("sha256", message, { key: privateKey, dsaEncoding: der ? "der" : "ieee-p1363" });
  return signature.toString("base64url");
}

/** A copy of the object signed by the key: signer members from the key, the signature over its signedPayloadDigest. */
export function signObject(object, key, options) {
  const signed = {
    ...object,
    issuer: key.issuer,
    issuerCapabilityDigest: key.issuerCapabilityDigest,
    signingKeyId: key.signingKeyId,
    signatureAlgorithm: key.signatureAlgorithm,
  };
  signed.signature = signText(signed.signedPayloadDigest, key, options);
  return signed;
}

const ROUTES = [
  ["POST", /^\/v1\/negotiate$/, "negotiate"],
  ["POST", /^\/v1\/egress-decisions$/, "egress"],
  ["POST", /^\/v1\/admissions$/, "admit"],
  ["GET", /^\/v1\/admissions\/([^/]+)$/, "admission"],
  ["PUT", /^\/v1\/runs\/([^/]+)\/input$/, "upload"],
  ["POST", /^\/v1\/runs\/([^/]+)\/input\/resume$/, "resumeStaging"],
  ["GET", /^\/v1\/runs\/([^/]+)\/progress$/, "progress"],
  ["GET", /^\/v1\/runs\/([^/]+)\/progress\/stream$/, "stream"],
  ["POST", /^\/v1\/runs\/([^/]+)\/cancel$/, "cancel"],
  ["POST", /^\/v1\/runs\/([^/]+)\/pause$/, "pause"],
  ["POST", /^\/v1\/runs\/([^/]+)\/resume$/, "resume"],
  ["POST", /^\/v1\/runs\/([^/]+)\/reconcile$/, "reconcile"],
  ["GET", /^\/v1\/runs\/([^/]+)\/results\/([^/]+)$/, "download"],
  ["POST", /^\/v1\/runs\/([^/]+)\/acknowledge$/, "acknowledge"],
  ["POST", /^\/v1\/matter-authorizations$/, "matterAuthorization"],
  ["POST", /^\/v1\/drafting-authorizations$/, "draftingAuthorization"],
  ["POST", /^\/v1\/controlled-draft-approvals$/, "controlledApproval"],
  ["GET", /^\/v1\/approvals$/, "approvals"],
  ["POST", /^\/v1\/approvals\/([^/]+)\/decision$/, "decision"],
  ["GET", /^\/v1\/runs\/([^/]+)\/matter-concepts$/, "concepts"],
];

const digestOf = (n) => `sha256:${n.toString(16).padStart(64, "0")}`;
const FINAL = new Set(["completed", "admission_rejected", "approval_rejected", "failed", "cancelled", "expired"]);

/**
 * Starts the fake on 127.0.0.1 (port 0: any free one). Faults, one per request, queued per route:
 *   { status, json? }        that status (and JSON body)
 *   { json }                 status 200 with this JSON instead of the fake's own answer
 *   { raw, status? }         these bytes or this text as the body
 *   { size }                 the fake's own answer padded with blanks (or, for a download, bytes) to this length
 *   { withhold: true }       never sends the status line
 *   { stall: n }             sends the headers and n bytes of the body, then nothing
 *   { drop: n }              sends the headers and n bytes of the body, then closes the connection
 *   { empty: true, status }  no body at all
 *   { endless: true }        the headers, then body bytes without end until the client goes away
 *   { delay: ms }            the fake's own answer (or the fault's other members) once ms have passed
 * `outside(request, response, bytes)`, when given, answers every path outside "/v1/" (another service of the
 * same origin, such as the sign-in stand-in of a signed-in window); `token` is the bearer token it accepts.
 */
export async function startFakeCloud({ port = 0, outside = null, token = TOKEN } = {}) {
  const runs = new Map();
  const admissions = new Map();
  const faults = new Map();
  const answers = new Map();
  const requests = [];
  const sockets = new Set();
  const waiting = new Set();
  let nextRun = 1;

  function key(id) {
    return decodeURIComponent(id);
  }

  function eventsAfter(run, cursor, limit = 256) {
    const after = cursor ? Number(cursor) : 0;
    return run.events.filter((event) => event.sequence > after).slice(0, limit);
  }

  function page(run, cursor, limit) {
    const events = eventsAfter(run, cursor, limit);
    const answer = { runId: run.runId, events, hasMore: eventsAfter(run, cursor, 1_000_000).length > events.length };
    if (events.length > 0) answer.nextCursor = events[events.length - 1].cursor;
    return answer;
  }

  function wake(run) {
    for (const waiter of [...waiting]) if (waiter.run === run) waiter.wake();
  }

  /** Appends a progress event to the run and moves its cloud state; the run's revision is its event count. */
  function advance(runId, state, extra = {}) {
    const run = runs.get(runId);
    const sequence = run.events.length + 1;
    run.state = state;
    run.revision += 1;
    const event = {
      protocolVersion: 1,
      eventId: `event-${runId}-${sequence}`,
      runId,
      sequence,
      cursor: String(sequence),
      eventType: "transition",
      timestamp: new Date(Date.UTC(2025, 2, 1, 9, 30, sequence % 60)).toISOString(),
      references: [],
      hashes: [],
      state,
      ...extra,
    };
    run.events.push(event);
    wake(run);
    return event;
  }

  /** Gives the run a result and reports it ready. */
  function complete(runId, bytes, { state = "result_ready" } = {}) {
    const run = runs.get(runId);
    run.result = Buffer.from(bytes);
    run.resultReference = `result:${runId}`;
    return advance(runId, state);
  }

  function ownAnswer(route, match, body, request) {
    const run = match[1] ? runs.get(key(match[1])) : undefined;
    if (answers.has(route)) return answers.get(route)(body, request);
    switch (route) {
      case "negotiate": {
        const receipt = {
          receiptId: `negotiation-${body.desktopRequestId}`,
          principalId: "principal-1",
          tenantId: "tenant-1",
          desktopRequestId: body.desktopRequestId,
          selectedVersion: 1,
          selectedWorkflowVersions: { [body.taskType]: body.taskVersion },
          taskType: body.taskType,
          taskVersion: body.taskVersion,
          requiredToolCapabilities: body.requiredToolCapabilities,
          contextManifestVersion: 1,
          enabledToolCapabilities: body.toolCapabilities,
          artefactFormat: "application/json",
          capabilityDigest: digestOf(40),
          issuedAt: "2025-03-01T09:30:00Z",
          expiresAt: "2025-03-01T10:30:00Z",
          receiptDigest: digestOf(41),
          signature: "c2lnbmF0dXJl",
        };
        return {
          selectedVersion: 1,
          selectedWorkflowVersions: { [body.taskType]: body.taskVersion },
          contextManifestVersion: 1,
          enabledToolCapabilities: body.toolCapabilities,
          artefactFormat: "application/json",
          minimumDesktopVersion: "1.0.0",
          deprecatedFeatures: [],
          gatewayCapabilities: [],
          capabilityDigest: digestOf(40),
          negotiationReceipt: receipt,
        };
      }
      case "egress":
        return {
          decisionVersion: 1,
          outcome: "allow",
          originalPayloadHash: body.payload.payloadHash,
          authorisedPayloadHash: body.payload.payloadHash,
          disclosureManifest: body.payload.disclosureManifest,
          redactions: [],
          policyDigest: digestOf(5),
          providerDigest: digestOf(6),
          providerClass: body.providerClass,
          expiresAt: new Date(Date.now() + 3_600_000).toISOString(),
          decisionDigest: digestOf(9),
        };
      case "admit": {
        const known = admissions.get(body.desktopRequestId);
        if (known) return { runId: known.runId, state: known.state, duplicate: true, resourceDecision: resourceDecision() };
        const created = { runId: `cloud-run-${nextRun++}`, desktopRequestId: body.desktopRequestId, state: "staging", revision: 0, events: [], input: null };
        runs.set(created.runId, created);
        admissions.set(body.desktopRequestId, created);
        return { runId: created.runId, state: created.state, duplicate: false, resourceDecision: resourceDecision() };
      }
      case "admission": {
        const known = admissions.get(key(match[1]));
        return known ? { found: true, runId: known.runId, state: known.state, revision: known.revision } : { found: false };
      }
      case "upload":
        if (!run) return { status: 404 };
        run.input = request.bytes;
        run.state = "queued";
        return { runId: run.runId, state: "queued", inputReference: `input:${run.runId}`, inputHash: sha256Text(request.bytes), cloudRevision: run.revision };
      case "resumeStaging": {
        if (!run) return { status: 404 };
        if (run.input === null) return { runId: run.runId, state: run.state, uploadRequired: true, cloudRevision: run.revision };
        return { runId: run.runId, state: "queued", uploadRequired: false, cloudRevision: run.revision, inputReference: `input:${run.runId}`, inputHash: sha256Text(run.input) };
      }
      case "progress":
        if (!run) return { status: 404 };
        return page(run, request.query.get("cursor"), 256);
      case "cancel":
      case "pause":
      case "resume": {
        if (!run) return { status: 404 };
        run.state = route === "cancel" ? "cancelled" : route === "pause" ? "paused" : "queued";
        return { runId: run.runId, state: run.state };
      }
      case "reconcile": {
        if (!run) return { status: 404 };
        const references = run.result ? [{ referenceId: run.resultReference, kind: "result", digest: sha256Text(run.result) }] : [];
        const answer = { runId: run.runId, state: run.state, revision: run.revision, resultReferences: references };
        if (references.length > 0) answer.deliverableReference = references[0];
        return answer;
      }
      case "download":
        if (!run || !run.result || key(match[2]) !== run.resultReference) return { status: 404 };
        return { bytes: run.result };
      case "acknowledge":
        if (!run) return { status: 404 };
        run.acknowledged = body;
        run.state = "completed";
        return { status: 204 };
      case "approvals":
        return [];
      case "concepts":
        return [];
      default:
        return { status: 404 };
    }
  }

  function resourceDecision() {
    return { decisionVersion: "1", outcome: "admit", reasonCodes: [], queuePriority: 0, policyDigest: digestOf(5) };
  }

  function send(response, status, body, fault) {
    const bytes = Buffer.isBuffer(body) ? body : Buffer.from(body ?? "", "utf8");
    if (fault?.stall !== undefined || fault?.drop !== undefined) {
      const cut = fault.stall ?? fault.drop;
      response.writeHead(status, { "content-type": "application/json", "content-length": String(bytes.length) });
      response.write(bytes.subarray(0, cut));
      if (fault.drop !== undefined) setTimeout(() => response.socket?.destroy(), 20);
      return;
    }
    response.writeHead(status, { "content-type": Buffer.isBuffer(body) ? "application/octet-stream" : "application/json" });
    response.end(bytes);
  }

  function sendEndless(response) {
    response.writeHead(200, { "content-type": "application/octet-stream" });
    const chunk = Buffer.alloc(65_536, 0x20);
    const more = () => {
      while (!response.destroyed && response.write(chunk));
      if (!response.destroyed) response.once("drain", more);
    };
    response.on("close", () => response.removeAllListeners("drain"));
    more();
  }

  async function serve(request, response) {
    const url = new URL(request.url, "http://127.0.0.1");
    const chunks = [];
    for await (const chunk of request) chunks.push(chunk);
    const bytes = Buffer.concat(chunks);
    if (outside && !url.pathname.startsWith("/v1/")) return outside(request, response, bytes);
    const entry = ROUTES.find(([method, pattern]) => method === request.method && pattern.test(url.pathname));
    const route = entry?.[2] ?? "unknown";
    const match = entry ? url.pathname.match(entry[1]) : [];
    let body;
    if (request.headers["content-type"] === "application/json" && bytes.length > 0) {
      try {
        body = JSON.parse(bytes.toString("utf8"));
      } catch {
        body = undefined;
      }
    }
    requests.push({ method: request.method, path: url.pathname, query: url.search, route, headers: request.headers, body, bytes });
    if (request.headers.authorization !== `Bearer ${token}`) return send(response, 401, JSON.stringify({ error: "unauthenticated" }));
    const fault = faults.get(route)?.shift();
    if (fault?.delay !== undefined) await new Promise((resolve) => setTimeout(resolve, fault.delay));
    if (fault?.withhold) return; // the socket stays open and silent until the client gives up or the fake closes
    if (fault?.endless) return sendEndless(response);
    if (fault?.status !== undefined && fault.json === undefined && fault.raw === undefined && fault.size === undefined) {
      return send(response, fault.status, fault.empty ? "" : JSON.stringify({ error: "scripted" }), fault);
    }
    if (fault?.json !== undefined) return send(response, fault.status ?? 200, JSON.stringify(fault.json), fault);
    if (fault?.raw !== undefined) return send(response, fault.status ?? 200, fault.raw, fault);

    if (route === "stream") {
      const run = runs.get(key(match[1]));
      if (!run) return send(response, 404, "{}");
      const cursor = url.searchParams.get("cursor");
      const limit = Number(url.searchParams.get("limit") ?? 128);
      const waitMs = Math.min(Number(url.searchParams.get("waitMs") ?? 0), 20_000);
      if (eventsAfter(run, cursor).length === 0 && !FINAL.has(run.state)) {
        await new Promise((resolve) => {
          const waiter = { run, wake: () => { waiting.delete(waiter); clearTimeout(timer); resolve(); } };
          const timer = setTimeout(waiter.wake, waitMs);
          waiting.add(waiter);
        });
      }
      return send(response, 200, JSON.stringify(page(run, cursor, limit)), fault);
    }

    const answer = ownAnswer(route, match, body, { bytes, query: url.searchParams });
    if (answer && !Array.isArray(answer) && answer.status !== undefined && Object.keys(answer).length === 1) {
      return send(response, answer.status, answer.status === 204 ? "" : "{}", fault);
    }
    if (answer && answer.bytes !== undefined) {
      const out = fault?.size !== undefined ? Buffer.alloc(fault.size, 0x61) : answer.bytes;
      return send(response, 200, out, fault);
    }
    let text = JSON.stringify(answer);
    if (fault?.size !== undefined) text = text.padEnd(fault.size, " ");
    return send(response, 200, text, fault);
  }

  const server = createServer((request, response) => {
    serve(request, response).catch((failure) => {
      if (!response.headersSent) send(response, 500, JSON.stringify({ error: String(failure) }));
    });
  });
  server.on("connection", (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  // A port that is taken fails the start at once.
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", resolve);
  });
  const bound = server.address().port;

  return {
    url: `http://127.0.0.1:${bound}`,
    port: bound,
    token,
    runs,
    requests,
    /** Queues a fault for the next request to the route. */
    fault(route, fault) {
      if (!faults.has(route)) faults.set(route, []);
      faults.get(route).push(fault);
    },
    advance,
    complete,
    /** Answers every later request to the route with what the function gives for its JSON body. */
    answer(route, answerOf) {
      answers.set(route, answerOf);
    },
    /** The requests to one route, in order. */
    calls: (route) => requests.filter((entry) => entry.route === route),
    async close() {
      for (const waiter of [...waiting]) waiter.wake();
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
