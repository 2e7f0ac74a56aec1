// The long passes of a large result's verification, worked out in slices with a pause between them: the digests
// of the result, its proposal and each section, and the placeholder and privacy scan of its text. Each answer is the one the result check would work out in one go; where a pass
// fails, its answer is left out and the check meets the failure itself.
import { canonicalDigest, canonicalDigestInSlices, DIGEST_SLICE_MS } from "../runtime/canonical";
import { DRAFTING_DIGEST_FORMS } from "../runtime/digest-forms";
import { placeholderPatterns, privacyIssues, proposalOf, scannedText, type KnownResultDigests, type ResultIssue } from "./checks";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any
export type Pause = () => Promise<void>;

/** A pause once the slice has run for DIGEST_SLICE_MS since the last one. */
export function pacer(pause: Pause, sliceMs = DIGEST_SLICE_MS): () => Promise<void> {
  let since = performance.now();
  return async () => {
    if (performance.now() - since < sliceMs) return;
    await pause();
    since = performance.now();
  };
}

const attempt = async <T,>(work: () => Promise<T>): Promise<T | undefined> => {
  try {
    return await work();
  } catch {
    return undefined;
  }
};

/** The result check's digests and text issues of the result, worked out with pauses. */
export async function resultDigestsInSlices(task: Json, result: Json, pause: Pause): Promise<KnownResultDigests> {
  const known: KnownResultDigests = {};
  const own = { ...result };
  for (const name of DRAFTING_DIGEST_FORMS.draftingResult) delete own[name];
  known.result = await attempt(() => canonicalDigestInSlices(own, pause));
  known.proposal = await attempt(() => canonicalDigestInSlices(proposalOf(result), pause));
  if (Array.isArray(result.sections)) {
    known.sections = await attempt(async () => {
      const pace = pacer(pause);
      const digests: string[] = [];
      for (const section of result.sections) {
        digests.push(canonicalDigest(section));
        await pace();
      }
      return digests;
    });
  }
  known.text = await attempt(() => textIssuesInSlices(task.policy ?? {}, result, pause));
  return known;
}

// One pattern over the whole text in each slice, so that a match may lie anywhere in it, as in one pass.
async function textIssuesInSlices(policy: Json, result: Json, pause: Pause): Promise<ResultIssue[]> {
  const text = scannedText(result);
  const issues: ResultIssue[] = [];
  for (const pattern of placeholderPatterns(policy)) {
    await pause();
    if (pattern.test(text)) issues.push({ code: "placeholder", path: "result" });
  }
  await pause();
  const lower = text.toLowerCase();
  await pause();
  issues.push(...privacyIssues(policy, lower));
  return issues;
}
