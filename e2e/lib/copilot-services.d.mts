// Types of the loopback copilot fake for the web user interface's tests.
export interface RecordedRequest {
  service: string;
  method: string;
  path: string;
  headers: Record<string, string | string[] | undefined>;
  body: string;
}
export type Behaviour =
  | { fault: "refused" | "silent" }
  | { status: number; body?: unknown }
  | { events: unknown[]; every?: number; stall?: boolean; cut?: boolean }
  | { json: unknown }
  | { malformed: true }
  | { oversize: true };
export interface CopilotServices {
  ports: number[];
  origin: string;
  requests: RecordedRequest[];
  set(service: string, behaviour: Behaviour): void;
  reset(): void;
  close(): Promise<void>;
}
export function serviceOf(path: string): string;
export function geminiEvent(text: string): unknown;
export function nvidiaEvent(text: string): unknown;
export function startCopilotServices(ports?: number[]): Promise<CopilotServices>;
