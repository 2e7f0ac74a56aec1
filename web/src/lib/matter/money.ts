// Money in whole paise. Amounts arrive as decimal texts (as typed) or as stored rupee numbers; each is read as
// the exact decimal it writes (a number through its shortest form, as a JSON number prints), so 0.1 is one tenth
// and not the binary fraction nearest to it. Products and the tax are worked out on integers and rounded once,
// half up, to the paisa; rupees (paise ÷ 100) appear only in payloads and on screen.

interface Decimal {
  digits: bigint;
  /** The value is digits ÷ 10^scale. */
  scale: number;
}

const DECIMAL = /^([+-]?)(\d*)(?:\.(\d*))?(?:[eE]([+-]?\d+))?$/;
const MAX_EXPONENT = 1000;
const TEN = BigInt(10);
const HUNDRED = BigInt(100);
const ZERO = BigInt(0);
const TWO = BigInt(2);

function decimalOf(value: unknown): Decimal | null {
  let text: string;
  if (typeof value === "number") {
    if (!Number.isFinite(value)) return null;
    text = String(value);
  } else if (typeof value === "string") text = value.trim();
  else return null;
  const match = DECIMAL.exec(text);
  if (!match) return null;
  const [, sign, whole = "", fraction = "", exponent = "0"] = match;
  if (!whole && !fraction) return null;
  const shift = Number(exponent);
  if (Math.abs(shift) > MAX_EXPONENT) return null;
  let digits = BigInt(`${whole}${fraction}` || "0");
  let scale = fraction.length - shift;
  if (scale < 0) {
    digits *= TEN ** BigInt(-scale);
    scale = 0;
  }
  return { digits: sign === "-" ? -digits : digits, scale };
}

/** n ÷ d rounded to the nearest integer, halves upwards (d > 0). */
function roundedQuotient(n: bigint, d: bigint): bigint {
  const twice = TWO * n + d;
  const divisor = TWO * d;
  const q = twice / divisor;
  return twice % divisor !== ZERO && twice < ZERO ? q - BigInt(1) : q;
}

const power = (scale: number) => TEN ** BigInt(scale);

/** The amount in paise: rupees × 100 rounded once; a value that is no number counts as 0. */
export function toPaise(rupees: unknown): number {
  const d = decimalOf(rupees);
  return d ? Number(roundedQuotient(d.digits * HUNDRED, power(d.scale))) : 0;
}

/** quantity × rate (rupees) in paise, rounded once; 0 when either is no number. */
export function productPaise(quantity: unknown, rate: unknown): number {
  const q = decimalOf(quantity);
  const r = decimalOf(rate);
  if (!q || !r) return 0;
  return Number(roundedQuotient(q.digits * r.digits * HUNDRED, power(q.scale + r.scale)));
}

/** The subtotal with a tax of `percent` added, in paise, rounded once; a percent that is no number adds nothing. */
export function withTaxPaise(subtotalPaise: number, percent: unknown): number {
  const p = decimalOf(percent);
  if (!p) return subtotalPaise;
  const base = HUNDRED * power(p.scale);
  return Number(roundedQuotient(BigInt(subtotalPaise) * (base + p.digits), base));
}

/** The sum of stored rupee amounts in paise, each rounded once; a missing amount counts as 0. */
export function sumPaise(amounts: unknown[]): number {
  return amounts.reduce<number>((sum, value) => sum + toPaise(value), 0);
}

export const rupeesOf = (paise: number) => paise / 100;

const INR = new Intl.NumberFormat("en-IN", { style: "currency", currency: "INR", minimumFractionDigits: 2, maximumFractionDigits: 2 });

/** Paise as rupees in the en-IN convention: "₹12,34,567.89". */
export const formatPaise = (paise: number) => INR.format(rupeesOf(Number.isFinite(paise) ? paise : 0));

/** A stored rupee amount as formatPaise shows it; a value that is no number shows as zero. */
export const formatRupees = (rupees: unknown) => formatPaise(toPaise(rupees));
