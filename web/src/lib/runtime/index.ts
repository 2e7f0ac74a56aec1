// The runtime client's face: the canonical text and digests that bind a run.
export { bytesDigest, canonicalDigest, canonicalJson, CANONICAL_DEPTH_LIMIT, digestWithout } from "./canonical";
export { DRAFTING_DIGEST_FORMS, draftingDigest, type DraftingDigestForm } from "./digest-forms";
export { stripNullMembers } from "./null-members";
