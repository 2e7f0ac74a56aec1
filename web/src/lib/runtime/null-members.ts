// The host answers a run with a member for every field, null where the field has no value; the protocol's
// definitions know those members only as absent. A record is checked after this copy drops them.

/** A copy of the value without its null-valued object members, at every depth; array items stay as they are. */
export function stripNullMembers(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(stripNullMembers);
  if (value === null || typeof value !== "object") return value;
  const copy: Record<string, unknown> = {};
  for (const [name, member] of Object.entries(value as Record<string, unknown>)) {
    // Defined rather than assigned, so that a member named "__proto__" stays a member.
    if (member !== null) Object.defineProperty(copy, name, { value: stripNullMembers(member), enumerable: true, writable: true, configurable: true });
  }
  return copy;
}
