// Types of the loopback cloud fake, for the TypeScript tests that import it.
export const TRUST_FIXTURES: string;
export const TOKEN: string;

export interface SigningKey {
  purpose?: string;
  issuer: string;
  signingKeyId: string;
  issuerCapabilityDigest: string;
  signatureAlgorithm: "ed25519" | "ecdsa-p256-sha256";
  publicJwk: Record<string, string>;
  /** A private key object of node:crypto. */
  privateKey: unknown;
}

export interface Fault {
  status?: number;
  json?: unknown;
  raw?: string | Uint8Array;
  size?: number;
  withhold?: boolean;
  stall?: number;
  drop?: number;
  empty?: boolean;
  endless?: boolean;
  delay?: number;
}

export interface FakeRun {
  runId: string;
  desktopRequestId: string;
  state: string;
  revision: number;
  events: Record<string, unknown>[];
  input: Uint8Array | null;
  result?: Uint8Array;
  resultReference?: string;
  acknowledged?: unknown;
}

export interface RecordedRequest {
  method: string;
  path: string;
  query: string;
  route: string;
  headers: Record<string, string | string[] | undefined>;
  body: any;
  bytes: Uint8Array;
}

export interface FakeCloud {
  url: string;
  port: number;
  token: string;
  runs: Map<string, FakeRun>;
  requests: RecordedRequest[];
  fault(route: string, fault: Fault): void;
  advance(runId: string, state: string, extra?: Record<string, unknown>): Record<string, unknown>;
  complete(runId: string, bytes: Uint8Array | string, options?: { state?: string }): Record<string, unknown>;
  answer(route: string, answerOf: (body: any, request: { bytes: Uint8Array; query: URLSearchParams }) => unknown): void;
  calls(route: string): RecordedRequest[];
  close(): Promise<void>;
}

export function sha256Text(bytes: Uint8Array | string): string;
export function fixtureKey(purpose: string): SigningKey;
export function generateSigningKey(options: {
  issuer: string;
  signingKeyId: string;
  issuerCapabilityDigest: string;
  signatureAlgorithm?: SigningKey["signatureAlgorithm"];
}): SigningKey;
export function signText(text: string, key: Pick<SigningKey, "privateKey" | "signatureAlgorithm">, options?: { der?: boolean }): string;
export function signObject<T extends Record<string, unknown>>(object: T, key: SigningKey, options?: { der?: boolean }): T & Record<string, string>;
export function startFakeCloud(options?: {
  port?: number;
  token?: string;
  outside?: (request: import("node:http").IncomingMessage, response: import("node:http").ServerResponse, bytes: Uint8Array) => void;
}): Promise<FakeCloud>;
