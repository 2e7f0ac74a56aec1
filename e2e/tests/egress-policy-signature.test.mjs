// The check of a signed document egress policy in the real window of a test build, which trusts the
// development keys of host/tests/fixtures/trust: a policy signed with the egress-policy key answers null,
// one signed with the runtime key (another purpose) the plain message, a call without "value" the
// bridge's argument text, and the application keeps answering after each.
import assert from "node:assert/strict";
import { createPrivateKey, sign } from "node:crypto";
import { mkdtempSync, readFileSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { projectRoot, startApp } from "../lib/app.mjs";

const FIXTURES = path.join(projectRoot, "host", "tests", "fixtures", "trust");
const bundle = JSON.parse(readFileSync(path.join(FIXTURES, "bundle.json"), "utf8"));

/** A policy naming the fixture key of the purpose, signed over the text of its signedPayloadDigest. */
function signedPolicy(purpose, payloadDigest = `sha256:${"ab".repeat(32)}`) {
  const key = bundle.keys.find((k) => k.purpose === purpose);
  const privateKey = createPrivateKey(readFileSync(path.join(FIXTURES, `${purpose}.key`)));
  const message = Buffer.from(payloadDigest, "utf8");
  const signature =
    key.signatureAlgorithm === "ed25519"
      ? sign(null, message, privateKey)
      : sign("sha256", message, { key: privateKey, dsaEncoding: "ieee-p1363" });
  return {
    policyVersion: "1",
    allowedOrigins: ["https://inference.models.example"],
    issuer: key.issuer,
    signingKeyId: key.signingKeyId,
    issuerCapabilityDigest: key.issuerCapabilityDigest,
    signatureAlgorithm: key.signatureAlgorithm,
    signedPayloadDigest: payloadDigest,
    signature: signature.toString("base64url"),
  };
}

describe("verify_document_egress_policy_signature in the real window", () => {
  let app;

  before(async () => {
    const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-egress-policy-")));
    app = await startApp({ home });
  });

  after(async () => {
    await app?.stop();
  });

  const answers = async () => assert.equal((await app.invoke("get_ocr_capabilities")).ok, true);

  it("answers null for a policy signed with the egress-policy key", async () => {
    assert.deepEqual(await app.invoke("verify_document_egress_policy_signature", { value: signedPolicy("document-egress-policy") }), {
      ok: true,
      value: null,
    });
    await answers();
  });

  it("rejects with the plain message of the first failed check", async () => {
    const tampered = { ...signedPolicy("document-egress-policy"), signedPayloadDigest: `sha256:${"cd".repeat(32)}` };
    const cases = [
      [signedPolicy("runtime"), "signature key is not trusted"],
      [tampered, "P-256 signature verification failed"],
      [{ ...signedPolicy("document-egress-policy"), signature: "AAAA==" }, "base64url value invalid"],
      [[1, 2], "signature field issuer missing"],
      [null, "signature field issuer missing"],
    ];
    for (const [value, message] of cases) {
      assert.deepEqual(await app.invoke("verify_document_egress_policy_signature", { value }), { ok: false, error: message });
      await answers();
    }
  });

  it("refuses a call without value with the argument text", async () => {
    const command = "verify_document_egress_policy_signature";
    assert.deepEqual(await app.invoke(command, {}), {
      ok: false,
      error: `invalid args \`value\` for command \`${command}\`: command ${command} missing required key value`,
    });
    await answers();
  });
});
