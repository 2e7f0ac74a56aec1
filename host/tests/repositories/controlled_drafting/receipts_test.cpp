// The runtime receipt graph, on results signed with the fixture runtime key and, where a second trusted
// runtime key is needed, against a bundle of the test's own.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "repositories/controlled_drafting/contract/contract.h"
#include "support/controlled_documents.h"

namespace tessaron::repositories {
namespace {

using testing_support::ControlledDocuments;
using testing_support::make_controlled_documents;
using testing_support::seal_signed;

// Runs the receipt check alone and gives "ok" or the message. The result digest is read from the
// result as it stands and not computed again, so a case can change sections without first meeting
// a digest error. An empty run_id means the documents' own run.
std::string graph(const ControlledDocuments& d, const TrustAnchors& trust = built_in_trust_anchors(),
                  const std::string& run_id = "") {
  auto checked = verify_component_receipts(d.result, d.task, run_id.empty() ? d.cloud_run_id : run_id,
                                           d.result["resultDigest"].get<std::string>(), trust);
  return checked ? "ok" : checked.error().text;
}

// Each case starts from a valid graph. The helpers sign again after the edit, so the digests and
// signature of the edited receipt hold and the refusal is for its content; cases that leave
// something stale do so by hand.
TEST(ReceiptGraph, BindingsParentsDigestsAndSignatures) {
  using Change = std::function<void(ControlledDocuments&)>;
  // The subject receipt lists the digests of the components as its parents. Once a component is
  // signed again, the receipts above it have to be sealed again too, or the parent check would
  // answer in place of the edited member.
  const auto resealed_component = [](std::size_t index, std::function<void(Json&)> edit) {
    return [index, edit](ControlledDocuments& d) {
      edit(d.result["componentReceipts"][index]);
      seal_signed(d.result["componentReceipts"][index], d.runtime);
      d.seal_upper_receipts();
    };
  };
  // Signs only the subject again. The terminal receipt goes on naming the subject's former digest,
  // so an edit that is meant to pass would need the terminal sealed as well.
  const auto resealed_subject = [](std::function<void(Json&)> edit) {
    return [edit](ControlledDocuments& d) {
      edit(d.result["subjectReceipt"]);
      seal_signed(d.result["subjectReceipt"], d.runtime);
    };
  };
  // No other receipt names the terminal one, so signing it again is enough. The case that reseals
  // it without an edit shows that the graph stays valid.
  const auto resealed_terminal = [](std::function<void(Json&)> edit) {
    return [edit](ControlledDocuments& d) {
      edit(d.result["terminalReceipt"]);
      seal_signed(d.result["terminalReceipt"], d.runtime);
    };
  };
  const struct {
    const char* what;
    Change change;
    const char* message;
  } cases[] = {
      {"as built", [](ControlledDocuments&) {}, "ok"},
      {"one receipt fewer", [](ControlledDocuments& d) { d.result["componentReceipts"].erase(1); },
       "controlled drafting component receipt count is invalid"},
      {"no sections and no receipts",
       [](ControlledDocuments& d) {
         // The counts of sections and receipts agree at zero, yet the graph is refused: there must
         // be at least one component.
         d.result["sections"] = Json::array();
         d.result["componentReceipts"] = Json::array();
       },
       "controlled drafting component receipt count is invalid"},
      // The signer is compared before any digest or signature is looked at.
      {"a component of another issuer name",
       [](ControlledDocuments& d) { d.result["componentReceipts"][1]["issuer"] = "someone-else"; },
       "controlled drafting signer relationship is invalid"},
      {"a subject of another algorithm name",
       [](ControlledDocuments& d) { d.result["subjectReceipt"]["signatureAlgorithm"] = "ecdsa-p256-sha256"; },
       "controlled drafting signer relationship is invalid"},
      {"component receipts swapped",
       [](ControlledDocuments& d) {
         // Signatures and parent digests all hold after this. The refusal is because a receipt no
         // longer stands at the index of the section it was made for.
         std::swap(d.result["componentReceipts"][0], d.result["componentReceipts"][1]);
         d.seal_upper_receipts();
       },
       "controlled drafting receipt binding is invalid"},
      {"component of another kind", resealed_component(0, [](Json& r) { r["receiptKind"] = "subject"; }),
       "controlled drafting receipt binding is invalid"},
      {"component over another section digest",
       resealed_component(0, [](Json& r) { r["subjectDigest"] = "sha256:" + std::string(64, '0'); }),
       "controlled drafting receipt binding is invalid"},
      {"component of another tenant", resealed_component(0, [](Json& r) { r["tenantId"] = "other"; }),
       "controlled drafting receipt binding is invalid"},
      {"component of another model operation",
       resealed_component(1, [](Json& r) { r["modelOperationDigest"] = "sha256:" + std::string(64, '0'); }),
       "controlled drafting receipt binding is invalid"},
      {"component of another matter", resealed_component(1, [](Json& r) { r["matterReference"] = "other"; }),
       "controlled drafting receipt binding is invalid"},
      {"component with a parent",
       resealed_component(0, [](Json& r) { r["parentReceiptDigests"] = Json::array({"sha256:" + std::string(64, '0')}); }),
       "controlled drafting receipt parents are invalid"},
      {"component marked terminal", resealed_component(0, [](Json& r) { r["terminal"] = true; }), "ok"},
      {"subject parents reversed",
       resealed_subject([](Json& r) {
         // The set of parents is the same and only their order changes, so the parents must be
         // listed in the order of the components.
         Json& parents = r["parentReceiptDigests"];
         std::swap(parents[0], parents[1]);
       }),
       "controlled drafting receipt parents are invalid"},
      {"subject names a parent twice",
       resealed_subject([](Json& r) { r["parentReceiptDigests"][1] = r["parentReceiptDigests"][0]; }),
       "controlled drafting receipt parents are invalid"},
      {"subject parent that is a number", resealed_subject([](Json& r) { r["parentReceiptDigests"][1] = 7; }),
       "controlled drafting receipt parents are invalid"},
      {"subject of the wrong result", resealed_subject([](Json& r) { r["subjectId"] = "other"; }),
       "controlled drafting receipt binding is invalid"},
      {"terminal resealed as it was", resealed_terminal([](Json&) {}), "ok"},
      {"terminal over the subject and a component",
       [](ControlledDocuments& d) {
         // The added parent is a genuine digest from the same graph, and the receipt is signed
         // with it. It is refused all the same: the terminal receipt may name the subject alone.
         Json& terminal = d.result["terminalReceipt"];
         terminal["parentReceiptDigests"].push_back(d.result["componentReceipts"][0]["receiptDigest"]);
         seal_signed(terminal, d.runtime);
       },
       "controlled drafting receipt parents are invalid"},
      {"payload digest stale",
       [](ControlledDocuments& d) { d.result["componentReceipts"][1]["issuedAt"] = "2026-12-16T06:00:01Z"; },
       "controlled drafting signed payload digest is invalid"},
      {"receipt digest stale",
       [](ControlledDocuments& d) {
         // The receipt digest covers the signature, so replacing the signature makes it stale. The
         // signature is wrong too, but the digest is compared first and gives the message.
         Json& receipt = d.result["componentReceipts"][0];
         receipt["signature"] = base64url_encode(d.runtime.key.sign("other"));
       },
       "controlled drafting receipt digest is invalid"},
      {"signature over another text",
       [](ControlledDocuments& d) {
         // The counterpart of the case above: the receipt digest is renewed over the wrong
         // signature, so the digest check passes and the signature itself is put to the test.
         Json& receipt = d.result["terminalReceipt"];
         receipt["signature"] = base64url_encode(d.runtime.key.sign("other"));
         receipt["receiptDigest"] = testing_support::digest_without(receipt, {"receiptDigest"});
       },
       "controlled drafting receipt signature is untrusted"},
      {"terminal false, signature valid", resealed_terminal([](Json& r) { r["terminal"] = false; }),
       "controlled drafting terminal receipt is not terminal"},
      {"terminal as text", resealed_terminal([](Json& r) { r["terminal"] = "true"; }),
       "controlled drafting terminal receipt is not terminal"},
  };
  // A new set of documents for each case, because the edits change them in place.
  for (const auto& c : cases) {
    ControlledDocuments d = make_controlled_documents("graph");
    c.change(d);
    EXPECT_EQ(graph(d), c.message) << c.what;
  }
}

// The case relies on the fixture's run id containing a letter, since without one the upper-case
// form would be the same text.
TEST(ReceiptGraph, RunIdIsComparedExactly) {
  const ControlledDocuments d = make_controlled_documents("run");
  std::string upper = d.cloud_run_id;
  // toupper is undefined for negative values, which a plain char can hold, so each one goes
  // through unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(graph(d, built_in_trust_anchors(), upper), "controlled drafting receipt binding is invalid");
}

TEST(ReceiptGraph, ASecondTrustedRuntimeKeyIsAnotherSigner) {
  ControlledDocuments d = make_controlled_documents("signers");
  // Has the same purpose and algorithm as the fixture key but its own issuer, key id, capability
  // digest and key.
  const testing_support::Signer second{"runtime", "second-runtime", "second-runtime-1", "sha256:" + std::string(64, 'b'),
                                       testing_support::SigningKey::generate("ed25519")};
  const std::string bundle = testing_support::trust_bundle_text({d.runtime.trust_key(), second.trust_key()});
  const TrustAnchors both{bundle, TrustBuild::development};
  // Trusting a further key changes nothing for a graph that is signed by one signer throughout.
  EXPECT_EQ(graph(d, both), "ok");

  // One component from the second key: refused before any signature is looked at.
  d.seal_receipts({d.runtime, second});
  // Both keys are trusted for the runtime purpose, so trust alone does not settle it: every
  // receipt in a graph must name the same signer.
  EXPECT_EQ(graph(d, both), "controlled drafting signer relationship is invalid");

  // The whole graph from the second key passes where that key is trusted, and only there.
  d.runtime = second;
  // The new signer has to be in place before the receipts are sealed, since they take their names
  // and signatures from it.
  d.seal_receipts();
  EXPECT_EQ(graph(d, both), "ok");
  // The signer relationship holds here, as all receipts agree. The graph fails only when the
  // second key is looked up in the built-in bundle, which does not have it.
  EXPECT_EQ(graph(d), "controlled drafting receipt signature is untrusted");
}

}  // namespace
}  // namespace tessaron::repositories
