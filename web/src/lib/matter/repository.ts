// The matter data layer's door to the workspace repository: the two host commands, the failure every service
// throws, and the builders of command envelopes.
import {
  invokeCommand,
  isNativeFailure,
  textOf,
  type RepositoryCommandReply,
  type RepositoryEnvelope,
  type RepositoryErrorRecord,
  type RepositoryQueryAnswer,
} from "../desktop-bridge";

export const NO_REPOSITORY = "Native repository is unavailable";
export const ACTOR = { actorType: "local-user" } as const;

/** A refused repository write or read, or a refused document command that takes a revision. */
export class RepositoryFailure extends Error {
  readonly code: string;
  /** The scope's revision that a conflict reports, when it reports one. */
  readonly currentRevision: number | null;
  readonly entity: string | null;
  /** The list item that was refused or failed to be written, when the failure names one. */
  readonly record: RepositoryErrorRecord | null;

  constructor(
    code: string,
    message: string,
    details: { currentRevision?: number | null; entity?: string | null; record?: RepositoryErrorRecord | null } = {},
  ) {
    super(message || details.entity || code);
    this.name = "RepositoryFailure";
    this.code = code;
    this.currentRevision = details.currentRevision ?? null;
    this.entity = details.entity ?? null;
    this.record = details.record ?? null;
  }
}

export function isRevisionConflict(error: unknown): error is RepositoryFailure {
  return error instanceof RepositoryFailure && error.code === "REVISION_CONFLICT";
}

const integerOrNull = (value: unknown) => (typeof value === "number" && Number.isInteger(value) ? value : null);

function recordOrNull(value: unknown): RepositoryErrorRecord | null {
  if (typeof value !== "object" || value === null) return null;
  const { list, index, id } = value as Record<string, unknown>;
  return typeof list === "string" && typeof id === "string" && Number.isInteger(index) ? { list, index: index as number, id } : null;
}

/**
 * Any rejection as a RepositoryFailure: the repository's object ({code, current_revision | message | entity, record?}),
 * the host's command error value (whose conflict carries details.currentRevision), or a plain text such as the
 * bridge's argument error, which counts as a persistence failure.
 */
export function toRepositoryFailure(rejection: unknown): RepositoryFailure {
  if (rejection instanceof RepositoryFailure) return rejection;
  if (isNativeFailure(rejection)) {
    const details = rejection.details;
    const message = typeof details.message === "string" ? details.message : "";
    return new RepositoryFailure(rejection.code, message, { currentRevision: integerOrNull(details.currentRevision) });
  }
  if (typeof rejection === "object" && rejection !== null && typeof (rejection as { code?: unknown }).code === "string") {
    const r = rejection as Record<string, unknown>;
    return new RepositoryFailure(r.code as string, typeof r.message === "string" ? r.message : "", {
      currentRevision: integerOrNull(r.current_revision ?? r.currentRevision),
      entity: typeof r.entity === "string" ? r.entity : null,
      record: recordOrNull(r.record),
    });
  }
  return new RepositoryFailure("PERSISTENCE_ERROR", textOf(rejection));
}

export async function executeRepositoryCommand(
  workspacePath: string | null,
  envelope: RepositoryEnvelope,
): Promise<RepositoryCommandReply> {
  if (!workspacePath) throw new RepositoryFailure("PERSISTENCE_ERROR", NO_REPOSITORY);
  try {
    return await invokeCommand("execute_repository_command", { workspacePath, envelope });
  } catch (rejection) {
    throw toRepositoryFailure(rejection);
  }
}

export async function executeRepositoryQuery(
  workspacePath: string | null,
  query: { type: string } & Record<string, unknown>,
): Promise<RepositoryQueryAnswer> {
  if (!workspacePath) throw new RepositoryFailure("PERSISTENCE_ERROR", NO_REPOSITORY);
  try {
    return await invokeCommand("execute_repository_query", { workspacePath, envelope: { version: 1, query } });
  } catch (rejection) {
    throw toRepositoryFailure(rejection);
  }
}

/** The one id helper: "<prefix>-<uuid>", or "<prefix>-<ms>-<ten base-36 characters>" without a UUID source. */
export function makeClientId(prefix: string): string {
  const uuid = globalThis.crypto?.randomUUID?.();
  if (uuid) return `${prefix}-${uuid}`;
  let tail = "";
  while (tail.length < 10) tail += Math.floor(Math.random() * 36).toString(36);
  return `${prefix}-${Date.now()}-${tail}`;
}

/** An id that tells its creation time: "<prefix>-<milliseconds>-<eight random hexadecimal digits>", so that ids
 * made within one millisecond (a loop of adds: an import, an invoice with its number) still differ. */
export function makeClockId(prefix: string, now: number = Date.now()): string {
  const bytes = new Uint8Array(4);
  globalThis.crypto.getRandomValues(bytes);
  return `${prefix}-${now}-${Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("")}`;
}

type Payload = { type: string } & Record<string, unknown>;

function envelope(
  scope: RepositoryEnvelope["scope"],
  expectedRevision: number,
  entityType: string,
  entityId: string,
  payload: Payload,
): RepositoryEnvelope {
  return {
    commandId: makeClientId(payload.type),
    commandVersion: 1,
    actor: { ...ACTOR },
    scope,
    entity: { entityType, entityId },
    expectedRevision,
    payload,
  };
}

export function buildMatterCommand(
  matterId: string,
  expectedRevision: number,
  entityType: string,
  entityId: string,
  payload: Payload,
): RepositoryEnvelope {
  return envelope({ scopeType: "matter", scopeId: matterId }, expectedRevision, entityType, entityId, payload);
}

/** A workspace-scoped command; the scope id is the id that the query "workspaceIdentity" answers. */
export function buildWorkspaceCommand(
  workspaceId: string,
  expectedRevision: number,
  entityType: string,
  entityId: string,
  payload: Payload,
): RepositoryEnvelope {
  return envelope({ scopeType: "workspace", scopeId: workspaceId }, expectedRevision, entityType, entityId, payload);
}
