// Reads what the user pastes, or what a deep link delivers, as a token pair or a sign-in code.

export interface TokenPair {
  accessToken: string;
  refreshToken: string;
}

export type SignInInput = ({ type: "tokens" } & TokenPair) | { type: "code"; code: string };

const nonEmpty = (value: unknown): value is string => typeof value === "string" && value.length > 0;

/** A token pair from an object with `accessToken`/`access_token` and `refreshToken`/`refresh_token`, else null. */
export function tokenPairOf(value: unknown): TokenPair | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  const accessToken = v.accessToken ?? v.access_token;
  const refreshToken = v.refreshToken ?? v.refresh_token;
  return nonEmpty(accessToken) && nonEmpty(refreshToken) ? { accessToken, refreshToken } : null;
}

// The run of characters after the marker up to the next "&", "#" or white space, URL-decoded; null when the
// marker is absent. A value that cannot be decoded throws.
function valueAfter(text: string, marker: string): string | null {
  const at = text.indexOf(marker);
  if (at < 0) return null;
  const run = /^[^&#\s]*/.exec(text.slice(at + marker.length))![0];
  return decodeURIComponent(run);
}

function asJsonPair(text: string): TokenPair | null {
  if (!text.startsWith("{") || !text.endsWith("}")) return null;
  try {
    return tokenPairOf(JSON.parse(text));
  } catch {
    return null;
  }
}

function asMarkedPair(text: string): TokenPair | null {
  if (!text.includes("access_token=") || !text.includes("refresh_token=")) return null;
  try {
    const accessToken = valueAfter(text, "access_token=");
    const refreshToken = valueAfter(text, "refresh_token=");
    return accessToken && refreshToken ? { accessToken, refreshToken } : null;
  } catch {
    return null;
  }
}

function asMarkedCode(text: string): string | null {
  if (!text.includes("code=")) return null;
  try {
    return valueAfter(text, "code=");
  } catch {
    return null;
  }
}

export function parseSignInInput(input: unknown): SignInInput | null {
  if (typeof input !== "string" || input.trim() === "") return null;
  const text = input.trim();
  const pair = asJsonPair(text) ?? asMarkedPair(text);
  if (pair) return { type: "tokens", ...pair };
  const code = asMarkedCode(text);
  return { type: "code", code: code ?? text };
}
