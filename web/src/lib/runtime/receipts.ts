// Verifies the signature of a signed receipt against the configured public keys, with the web view's own
// cryptography. The signed payload digest is recomputed first, so content changed under an old digest fails
// even where a caller forgets to check it.
import { digestWithout } from "./canonical";

export interface ReceiptKey {
  issuer: string;
  signingKeyId: string;
  issuerCapabilityDigest: string;
  signatureAlgorithm: "ed25519" | "ecdsa-p256-sha256";
  publicJwk: JsonWebKey;
}

// The members a signed payload digest leaves out: the digest and signature, and the object's own digest.
const UNSIGNED_MEMBERS = ["signedPayloadDigest", "signature", "receiptDigest", "acknowledgementDigest", "reviewReceiptDigest"];

/** Base64url ("-" as "+", "_" as "/", padded with "=") to bytes; throws for anything else. */
export function decodeBase64Url(text: string): Uint8Array {
  if (!/^[A-Za-z0-9_-]*={0,2}$/.test(text)) throw new Error("base64url value invalid");
  let base64 = text.replace(/-/g, "+").replace(/_/g, "/");
  while (base64.length % 4 !== 0) base64 += "=";
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

const encoder = new TextEncoder();

export class ReceiptVerifier {
  private readonly keys: readonly ReceiptKey[];

  constructor(keys: readonly ReceiptKey[]) {
    if (!Array.isArray(keys) || keys.length === 0) throw new Error("matter_receipt_trust_unconfigured");
    this.keys = keys.map((key) => ({ ...key, publicJwk: { ...key.publicJwk } }));
  }

  /** True only when exactly one configured key matches the receipt and its signature verifies. Never fails. */
  async verify(receipt: unknown): Promise<boolean> {
    try {
      if (typeof receipt !== "object" || receipt === null || Array.isArray(receipt)) return false;
      const r = receipt as Record<string, unknown>;
      if (typeof r.signedPayloadDigest !== "string" || typeof r.signature !== "string") return false;
      if (r.signedPayloadDigest !== digestWithout(r, UNSIGNED_MEMBERS)) return false;
      const candidates = this.keys.filter(
        (key) =>
          key.issuer === r.issuer &&
          key.issuerCapabilityDigest === r.issuerCapabilityDigest &&
          (r.signingKeyId === undefined || key.signingKeyId === r.signingKeyId) &&
          (r.signatureAlgorithm === undefined || key.signatureAlgorithm === r.signatureAlgorithm),
      );
      if (candidates.length !== 1) return false;
      const [key] = candidates;
      const signature = decodeBase64Url(r.signature);
      const message = encoder.encode(r.signedPayloadDigest);
      if (key.signatureAlgorithm === "ed25519") {
        const publicKey = await crypto.subtle.importKey("jwk", key.publicJwk, { name: "Ed25519" }, false, ["verify"]);
        return await crypto.subtle.verify({ name: "Ed25519" }, publicKey, signature as BufferSource, message);
      }
      const publicKey = await crypto.subtle.importKey("jwk", key.publicJwk, { name: "ECDSA", namedCurve: "P-256" }, false, ["verify"]);
      return await crypto.subtle.verify({ name: "ECDSA", hash: "SHA-256" }, publicKey, signature as BufferSource, message);
    } catch {
      return false;
    }
  }
}
