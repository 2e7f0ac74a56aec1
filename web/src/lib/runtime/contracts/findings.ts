// What the contract checks answer: a check that stops at its first broken rule throws a ContractViolation with
// that rule's code; a check that collects answers findings {code, path, referenceId}, in the order of its rules,
// and its caller raises the first.
import { canonicalJson } from "../canonical";

export interface Finding {
  code: string;
  /** The offending value: member names joined by ".", indexes in brackets (propositionTable[2].evidenceIds[0]). */
  path: string;
  referenceId?: string;
}

/** A broken contract rule; the message is the rule's code. */
export class ContractViolation extends Error {
  readonly code: string;
  constructor(code: string) {
    super(code);
    this.name = "ContractViolation";
    this.code = code;
  }
}

/** Throws the code unless the rule holds. */
export function require(holds: boolean, code: string): void {
  if (!holds) throw new ContractViolation(code);
}

/** Whether two JSON values have the same canonical text; two absent values are the same, one absent is not. */
export function sameCanonical(a: unknown, b: unknown): boolean {
  if (a === undefined || b === undefined) return a === b;
  return canonicalJson(a) === canonicalJson(b);
}

/** Whether two lists hold the same set of texts. */
export function sameSet(a: readonly string[], b: readonly string[]): boolean {
  const left = new Set(a);
  const right = new Set(b);
  if (left.size !== right.size) return false;
  for (const item of left) if (!right.has(item)) return false;
  return true;
}
