// Instants of the controlled drafting documents: RFC 3339 date-times only (a full date, "T", "t" or a blank, a
// full time with an optional fraction, then "Z" or a numeric offset), read in UTC. Anything else is no time at
// all; the reading of Date.parse, which accepts many other forms, is never used.
const SHAPE = /^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(\.\d+)?([Zz]|([+-])(\d{2}):(\d{2}))$/;

const daysIn = (year: number, month: number): number =>
  month === 2 ? (year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0) ? 29 : 28) : [4, 6, 9, 11].includes(month) ? 30 : 31;

/** Milliseconds since the epoch, the fraction below a millisecond kept; undefined for a text that is no instant. */
export function instantOf(text: unknown): number | undefined {
  if (typeof text !== "string") return undefined;
  const m = SHAPE.exec(text);
  if (m === null) return undefined;
  const [year, month, day, hour, minute, second] = m.slice(1, 7).map(Number);
  if (month < 1 || month > 12 || day < 1 || day > daysIn(year, month) || hour > 23 || minute > 59 || second > 59) return undefined;
  let offset = 0;
  if (m[9] !== undefined) {
    const [oh, om] = [Number(m[10]), Number(m[11])];
    if (oh > 23 || om > 59) return undefined;
    offset = (m[9] === "-" ? -1 : 1) * (oh * 60 + om) * 60_000;
  }
  const fraction = m[7] === undefined ? 0 : Number(`0${m[7]}`) * 1000;
  return Date.UTC(year, month - 1, day, hour, minute, second) + fraction - offset;
}

/** Issued no later than `now` (when an issue time is given) and expiring strictly after it. */
export function validAt(issuedAt: unknown, expiresAt: unknown, now: number): boolean {
  const expires = instantOf(expiresAt);
  if (expires === undefined || !(expires > now)) return false;
  if (issuedAt === undefined) return true;
  const issued = instantOf(issuedAt);
  return issued !== undefined && issued <= now;
}
