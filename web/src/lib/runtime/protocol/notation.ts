// A compact way to write the protocol's JSON Schema (draft 2020-12) definitions: every object refuses members it
// does not list, every text bound counts code points, and a definition names another of its document through
// `ref` (of the core document through `coreRef`). What these return is plain schema data.

export type Schema = { [keyword: string]: unknown };

/** The one host of every protocol document's identifier; it names, it is never fetched. */
export const PROTOCOL_ORIGIN = "https://schemas.tessaron.invalid";
export const CORE_DOCUMENT_ID = `${PROTOCOL_ORIGIN}/runtime/v1`;

/** 2^53 - 1, the largest integer every JSON reader keeps exactly. */
export const MAX_SAFE = Number.MAX_SAFE_INTEGER;

export const DIGEST_PATTERN = "^sha256:[a-f0-9]{64}$";
export const OPAQUE_REFERENCE_PATTERN = "^[A-Za-z0-9][A-Za-z0-9._:/-]{0,127}$";

export const text = (min: number, max: number): Schema => ({ type: "string", minLength: min, maxLength: max });

/** Text at most `max` code points long (no lower bound). */
export const textUpTo = (max: number): Schema => ({ type: "string", maxLength: max });

export function matching(pattern: string, min?: number, max?: number): Schema {
  const schema: Schema = { type: "string", pattern };
  if (min !== undefined) schema.minLength = min;
  if (max !== undefined) schema.maxLength = max;
  return schema;
}

export function integer(min = 0, max?: number): Schema {
  const schema: Schema = { type: "integer", minimum: min };
  if (max !== undefined) schema.maximum = max;
  return schema;
}

export const number = (min: number, max: number): Schema => ({ type: "number", minimum: min, maximum: max });
export const boolean: Schema = { type: "boolean" };
export const fixed = (value: string | number | boolean): Schema => ({ const: value });
export const oneOf = (...values: string[]): Schema => ({ enum: values });
// RFC 3339: a full-date, "T", "t" or a blank, and a full-time with its zone ("Z" or an offset ±hh:mm). The format
// checks the ranges (days of the month, leap years, hours); the pattern holds the separator to those three and the
// offset to its colon form, which the format alone would widen to any white space and to "+01" or "+0100".
const DATE_TIME_SHAPE = "^[0-9]{4}-[0-9]{2}-[0-9]{2}[Tt ][0-9]{2}:[0-9]{2}:[0-9]{2}(?:\\.[0-9]+)?(?:[Zz]|[+-][0-9]{2}:[0-9]{2})$";
export const dateTime: Schema = { type: "string", format: "date-time", pattern: DATE_TIME_SHAPE };
export const date: Schema = { type: "string", format: "date" };

export function array(items: Schema, bounds: { min?: number; max?: number; distinct?: boolean } = {}): Schema {
  const schema: Schema = { type: "array", items };
  if (bounds.min !== undefined) schema.minItems = bounds.min;
  if (bounds.max !== undefined) schema.maxItems = bounds.max;
  if (bounds.distinct) schema.uniqueItems = true;
  return schema;
}

/** An object whose members map any name to `values`, with at most `maxEntries` of them. */
export const mapOf = (values: Schema, maxEntries: number): Schema => ({
  type: "object",
  maxProperties: maxEntries,
  additionalProperties: values,
});

/** An object of the required and the optional members, and no other. */
export function object(required: Record<string, Schema>, optional: Record<string, Schema> = {}): Schema {
  return {
    type: "object",
    properties: { ...required, ...optional },
    required: Object.keys(required),
    additionalProperties: false,
  };
}

/** A subschema that requires the named members of an object (whose own schema describes them). */
export const requires = (...names: string[]): Schema => ({
  type: "object",
  properties: Object.fromEntries(names.map((name) => [name, true])),
  required: names,
});

export const ref = (name: string): Schema => ({ $ref: `#/$defs/${name}` });
export const coreRef = (name: string): Schema => ({ $ref: `${CORE_DOCUMENT_ID}#/$defs/${name}` });

/** One protocol document: its schema and the names of the definitions that checks may name, in document order. */
export interface ProtocolDocument {
  readonly id: string;
  readonly schema: Schema;
  readonly definitions: readonly string[];
}

/** The address of a definition: "<document $id>#/$defs/<name>". */
export const definitionAddress = (documentId: string, name: string): string => `${documentId}#/$defs/${name}`;

/**
 * A document of the named definitions and the fragments they share (fragments are in $defs for the references but
 * not among the definitions checks may name). A definition listed without a schema is one the document names for
 * the cloud's own use with no members the client knows; a check by that name answers false.
 */
export function protocolDocument(
  path: string,
  parts: { title?: string; root?: string; definitions: Record<string, Schema | null>; fragments?: Record<string, Schema> },
): ProtocolDocument {
  const id = `${PROTOCOL_ORIGIN}${path}`;
  const defs: Record<string, Schema> = { ...parts.fragments };
  for (const [name, schema] of Object.entries(parts.definitions)) if (schema) defs[name] = schema;
  const schema: Schema = { $schema: "https://json-schema.org/draft/2020-12/schema", $id: id };
  if (parts.title) schema.title = parts.title;
  if (parts.root) schema.$ref = `#/$defs/${parts.root}`;
  schema.$defs = defs;
  return { id, schema, definitions: Object.keys(parts.definitions) };
}
