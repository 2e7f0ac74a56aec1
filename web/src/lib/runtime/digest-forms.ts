// The digests "without" some members that the controlled drafting contract binds its objects with: each is the
// canonical digest of the object less the members named here (any other object is digested whole).
import { canonicalDigest, digestWithout } from "./canonical";

export const DRAFTING_DIGEST_FORMS = {
  taskSelection: ["authorizationReceipt"],
  policy: ["policyDigest"],
  runtimeReceiptSignedPayload: ["signedPayloadDigest", "signature", "receiptDigest"],
  runtimeReceipt: ["receiptDigest"],
  approvalReceiptSignedPayload: ["signedPayloadDigest", "signature", "receiptDigest"],
  approvalReceipt: ["receiptDigest"],
  reviewReceiptSignedPayload: ["signedPayloadDigest", "signature", "reviewReceiptDigest"],
  reviewReceipt: ["reviewReceiptDigest"],
  draftingResult: ["resultDigest", "componentReceipts", "subjectReceipt", "terminalReceipt"],
  modelOperation: ["operationDigest"],
} as const satisfies Record<string, readonly string[]>;

export type DraftingDigestForm = keyof typeof DRAFTING_DIGEST_FORMS;

/** The digest of one drafting form of the object; without a form, the canonical digest of the whole object. */
export function draftingDigest(object: Record<string, unknown>, form?: DraftingDigestForm): string {
  return form === undefined ? canonicalDigest(object) : digestWithout(object, DRAFTING_DIGEST_FORMS[form]);
}
