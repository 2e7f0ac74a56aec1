// The validators generated from the protocol documents when the interface is built (scripts/runtime-validators.ts).
declare module "virtual:runtime-validators" {
  /** Builds the validator of every definition with a schema, keyed by its address; each answers true or false. */
  export function loadRuntimeValidators(): Record<string, (value: unknown) => boolean>;
}
