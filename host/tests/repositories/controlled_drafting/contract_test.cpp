// The strict shapes of the task and result, the drafting authorization and the model operation, on
// documents signed with the test build's fixture keys.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "repositories/controlled_drafting/contract/contract.h"
#include "support/controlled_documents.h"

namespace tessaron::repositories {
namespace {

using testing_support::ControlledDocuments;
using testing_support::make_controlled_documents;

// A fixed clock keeps the expiry cases independent of the day the tests run. The text is
// dereferenced during static initialization, so it has to parse.
const UtcInstant kNow = *rfc3339_instant("2026-12-16T07:00:00Z");

// Turns a status into one comparable text. A validation error gives its plain message and any
// other code gives its JSON, so an error with the right words but the wrong code cannot match an
// expected message.
std::string message_of(const Status<RepositoryError>& status) {
  if (status) return "ok";
  return status.error().code == RepositoryError::Code::validation ? status.error().text
                                                                  : repository_error_to_json(status.error()).dump();
}

// Checks the shapes alone. The cases change signed documents without sealing them again and can
// still get "ok", so digests and signatures play no part here.
std::string shapes(const ControlledDocuments& d) { return message_of(check_contract_shapes(d.task, d.result)); }

// The message tells which kind of check failed. A task or section that is not an object gives "M8
// object invalid"; a named member of the wrong kind gives the envelope object or array message; a
// missing or surplus member gives "M8 strict shape invalid". Optional members such as policyLabels
// are accepted when present.
TEST(ContractShapes, EachObjectIsCheckedInOrder) {
  using Change = std::function<void(ControlledDocuments&)>;
  const struct {
    const char* what;
    Change change;
    const char* message;
  } cases[] = {
      {"as built", [](ControlledDocuments&) {}, "ok"},
      {"task with an unknown member", [](ControlledDocuments& d) { d.task["notes"] = "x"; }, "M8 strict shape invalid"},
      {"task with optional policyLabels", [](ControlledDocuments& d) { d.task["policyLabels"] = Json::array(); }, "ok"},
      {"task without draftingInstructions", [](ControlledDocuments& d) { d.task.erase("draftingInstructions"); },
       "M8 strict shape invalid"},
      {"task that is an array", [](ControlledDocuments& d) { d.task = Json::array(); }, "M8 object invalid"},
      {"task base version as text", [](ControlledDocuments& d) { d.task["baseVersion"] = "v1"; },
       "controlled drafting envelope object is invalid"},
      {"task base version with a member more", [](ControlledDocuments& d) { d.task["baseVersion"]["x"] = 1; },
       "M8 strict shape invalid"},
      {"template without lifecycle", [](ControlledDocuments& d) { d.task["template"].erase("lifecycle"); },
       "M8 strict shape invalid"},
      {"authorization receipt with a member more",
       [](ControlledDocuments& d) { d.task["authorizationReceipt"]["note"] = 1; }, "M8 strict shape invalid"},
      // The policy gets no shape of its own.
      {"policy with a member more", [](ControlledDocuments& d) { d.task["policy"]["extra"] = 1; }, "ok"},
      {"result without completedAt", [](ControlledDocuments& d) { d.result.erase("completedAt"); },
       "M8 strict shape invalid"},
      {"model operation without inputTokens", [](ControlledDocuments& d) { d.result["modelOperation"].erase("inputTokens"); },
       "M8 strict shape invalid"},
      {"result provenance with a member more", [](ControlledDocuments& d) { d.result["provenance"]["x"] = 1; },
       "M8 strict shape invalid"},
      {"result confidence as array", [](ControlledDocuments& d) { d.result["confidence"] = Json::array(); },
       "controlled drafting envelope object is invalid"},
      {"sections as an object", [](ControlledDocuments& d) { d.result["sections"] = Json::object(); },
       "controlled drafting envelope array is invalid"},
      {"a section as an array", [](ControlledDocuments& d) { d.result["sections"][1] = Json::array(); },
       "M8 object invalid"},
      {"clauses as text", [](ControlledDocuments& d) { d.result["sections"][0]["clauses"] = "x"; },
       "controlled drafting envelope array is invalid"},
      {"clause with heading and supportStatus",
       [](ControlledDocuments& d) {
         // The two optional members go on different clauses, which shows that either is accepted
         // without the other.
         d.result["sections"][0]["clauses"][0]["heading"] = "H";
         d.result["sections"][0]["clauses"][1]["supportStatus"] = "supported";
       },
       "ok"},
      {"clause with a member more", [](ControlledDocuments& d) { d.result["sections"][1]["clauses"][1]["notes"] = 1; },
       "M8 strict shape invalid"},
      // A section's clauses are checked before the next section.
      {"bad clause of the first section and bad second section",
       [](ControlledDocuments& d) {
         // Both sections are broken, but with different messages: the clause fails its strict
         // shape, while an array in place of a section would give "M8 object invalid". The
         // expected text therefore shows which one was reached first.
         d.result["sections"][0]["clauses"][0]["notes"] = 1;
         d.result["sections"][1] = Json::array();
       },
       "M8 strict shape invalid"},
      {"assertion missing provenance",
       [](ControlledDocuments& d) {
         // The assertion is complete except for provenance, so the failure comes from that one
         // absence.
         d.result["assertions"] = Json::array({Json{{"assertionId", "a"}, {"statement", "s"}, {"supportType", "source"},
                                                    {"sourceSpanIds", Json::array()}, {"authorityIds", Json::array()}}});
       },
       "M8 strict shape invalid"},
      {"authority with propositionId",
       [](ControlledDocuments& d) {
         // The optional propositionId comes on top of the required members. The empty provenance
         // object passes as well, so its contents are not examined at this stage.
         d.result["authorities"] = Json::array({Json{{"authorityId", "a"}, {"citation", "c"},
                                                     {"verificationStatus", "verified"}, {"proposition", "p"},
                                                     {"provenance", Json::object()}, {"propositionId", "p1"}}});
       },
       "ok"},
      {"redline without rationale", [](ControlledDocuments& d) { d.result["redlineProposals"][0].erase("rationale"); },
       "M8 strict shape invalid"},
      {"component receipts as an object", [](ControlledDocuments& d) { d.result["componentReceipts"] = Json::object(); },
       "controlled drafting envelope array is invalid"},
      {"subject receipt as an array", [](ControlledDocuments& d) { d.result["subjectReceipt"] = Json::array(); },
       "controlled drafting envelope object is invalid"},
      {"terminal receipt with a member more", [](ControlledDocuments& d) { d.result["terminalReceipt"]["x"] = 1; },
       "M8 strict shape invalid"},
      {"component receipt without runId", [](ControlledDocuments& d) { d.result["componentReceipts"][0].erase("runId"); },
       "M8 strict shape invalid"},
      {"no sections and no component receipts",
       [](ControlledDocuments& d) {
         // Empty lists have no elements to check and pass; a minimum number of sections or
         // receipts is not a matter of shape.
         d.result["sections"] = Json::array();
         d.result["componentReceipts"] = Json::array();
       },
       "ok"},
  };
  for (const auto& c : cases) {
    // Builds new documents for each case because the change edits them in place.
    ControlledDocuments d = make_controlled_documents("shape");
    c.change(d);
    EXPECT_EQ(shapes(d), c.message) << c.what;
  }
}

// An absent member and one of the wrong kind give the same message, so callers cannot tell them
// apart. The wording depends on the accessor used, not on the value found.
TEST(ContractAccessors, MessagesByKind) {
  const Json object{{"text", "t"}, {"number", 1}, {"list", Json::array()}, {"map", Json::object()}};
  EXPECT_EQ(*require_string_field(object, "text").value(), "t");
  EXPECT_EQ(require_string_field(object, "number").error().text, "controlled drafting envelope field is invalid");
  // The parent is an array here; the accessor must report that as an ordinary field error instead
  // of throwing.
  EXPECT_EQ(require_string_field(Json::array(), "text").error().text, "controlled drafting envelope field is invalid");
  EXPECT_EQ(require_object_field(object, "list").error().text, "controlled drafting envelope object is invalid");
  EXPECT_EQ(require_array_field(object, "map").error().text, "controlled drafting envelope array is invalid");
  EXPECT_EQ(require_array_field(object, "absent").error().text, "controlled drafting envelope array is invalid");
  // The member exists but is an object, and this accessor has a wording of its own for a wrong
  // kind.
  EXPECT_EQ(require_nested_string_field(object, "map").error().text, "controlled drafting object field is invalid");
}

// Verifies against the fixed clock unless a case passes another instant, with the anchors built
// into the test build.
std::string authorization(const ControlledDocuments& d, const UtcInstant& now = kNow) {
  return message_of(verify_authorization_receipt(d.task, now, built_in_trust_anchors()));
}

// To reach a given step, a case has to keep the earlier ones valid, which is why many of them
// recompute digests and signatures after their change. The order matters to the messages: a stale
// signed payload digest is reported before a stale receipt digest, and that before a bad
// signature.
TEST(DraftingAuthorization, StepsInOrder) {
  using Change = std::function<void(ControlledDocuments&)>;
  // Builds a change that sets the expiry and seals the task again, so nothing but the time can
  // fail. Expiry must lie strictly after now: equal instants are refused, even when written as
  // 12:30 at +05:30, which is 07:00 UTC, while one nanosecond later passes. Times that cannot be
  // parsed get a message of their own.
  const auto expiring = [](const char* at) {
    return [at](ControlledDocuments& d) {
      d.task["authorizationReceipt"]["expiresAt"] = at;
      d.seal_task();
    };
  };
  const struct {
    const char* what;
    Change change;
    const char* message;
  } cases[] = {
      {"as built", [](ControlledDocuments&) {}, "ok"},
      {"instructions changed after issue", [](ControlledDocuments& d) { d.task["draftingInstructions"] = "Other."; },
       "drafting authorization selection digest invalid"},
      {"selection digest in upper case",
       [](ControlledDocuments& d) {
         // The value is taken as a copy, edited, and written back below with its prefix.
         std::string digest = d.task["authorizationReceipt"]["selectionDigest"].get<std::string>();
         // Removing the first 7 characters strips "sha256:" and returns the same string, so the
         // loop raises just the hex digits, in place. The digest is compared as exact text, and
         // the receipt is not sealed again, so this also shows that the selection is checked
         // before the signed digest.
         for (char& c : digest.replace(0, 7, "")) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         d.task["authorizationReceipt"]["selectionDigest"] = "sha256:" + digest;
       },
       "drafting authorization selection digest invalid"},
      {"policy's own digest differs from the receipt's",
       [](ControlledDocuments& d) {
         // Puts a well-formed but different digest into the policy. The selection digest is then
         // recomputed and the receipt sealed, leaving the disagreement between policy and receipt
         // as the remaining failure.
         d.task["policy"]["policyDigest"] = "sha256:" + std::string(64, '0');
         Json& receipt = d.task["authorizationReceipt"];
         receipt["selectionDigest"] = testing_support::digest_without(d.task, {"authorizationReceipt"});
         testing_support::seal_signed(receipt, d.runtime);
       },
       "drafting authorization binding invalid"},
      {"policy changed under a matching own digest",
       [](ControlledDocuments& d) {
         // The policy's content changes while its stated digest still equals the one in the
         // receipt. Comparing the two stated digests would miss this; the content itself has to be
         // digested.
         d.task["policy"]["maximumSections"] = 2;
         Json& receipt = d.task["authorizationReceipt"];
         receipt["selectionDigest"] = testing_support::digest_without(d.task, {"authorizationReceipt"});
         testing_support::seal_signed(receipt, d.runtime);
       },
       "drafting authorization binding invalid"},
      {"receipt of another tenant",
       [](ControlledDocuments& d) {
         // Sealing again makes the digests and signature fit the changed receipt, so the tenant
         // mismatch is what gets reported.
         d.task["authorizationReceipt"]["tenantId"] = "other";
         d.seal_task();
       },
       "drafting authorization binding invalid"},
      {"receipt of another matter",
       [](ControlledDocuments& d) {
         d.task["authorizationReceipt"]["matterReference"] = "other";
         d.seal_task();
       },
       "drafting authorization binding invalid"},
      {"expiry one hour ago", expiring("2026-12-16T06:00:00Z"), "drafting authorization binding invalid"},
      {"expiry at now", expiring("2026-12-16T07:00:00Z"), "drafting authorization binding invalid"},
      {"expiry at now in another zone", expiring("2026-12-16T12:30:00+05:30"), "drafting authorization binding invalid"},
      {"expiry a nanosecond after now", expiring("2026-12-16T07:00:00.000000001Z"), "ok"},
      {"expiry in month 13", expiring("2026-13-01T00:00:00Z"), "authorization expiry invalid"},
      {"expiry without a zone", expiring("2030-01-01T00:00:00"), "authorization expiry invalid"},
      {"payload digest stale",
       [](ControlledDocuments& d) {
         Json& receipt = d.task["authorizationReceipt"];
         // The selection digest leaves the receipt out, so renaming the receipt does not disturb
         // it. The first thing to disagree is the signed payload digest, which does cover
         // receiptId.
         receipt["receiptId"] = "renamed";
         d.task["authorizationReceipt"]["selectionDigest"] = testing_support::digest_without(d.task, {"authorizationReceipt"});
       },
       "drafting authorization signed digest invalid"},
      {"re-signed without a new receipt digest",
       [](ControlledDocuments& d) {
         Json& receipt = d.task["authorizationReceipt"];
         // The signature is outside the signed payload digest but inside the receipt digest.
         // Replacing it passes the former and breaks the latter, which is reported before the
         // signature is judged.
         receipt["signature"] = base64url_encode(d.runtime.key.sign("other"));
       },
       "drafting authorization receipt digest invalid"},
      {"signed by the approval key",
       [](ControlledDocuments& d) {
         Json& receipt = d.task["authorizationReceipt"];
         const auto approval = testing_support::fixture_signer("controlled-approval");
         // The order of these steps is fixed by what covers what: the signer's naming is part of
         // the signed payload, the signature is made after that digest is set, and the receipt
         // digest covers both. With the digests consistent, the case fails because this key may
         // not sign drafting authorizations.
         approval.name_in(receipt);
         receipt["signedPayloadDigest"] =
             testing_support::digest_without(receipt, {"signedPayloadDigest", "signature", "receiptDigest"});
         receipt["signature"] = approval.signature_of(receipt);
         receipt["receiptDigest"] = testing_support::digest_without(receipt, {"receiptDigest"});
       },
       "drafting authorization signature is untrusted"},
      {"signature of another payload",
       [](ControlledDocuments& d) {
         Json& receipt = d.task["authorizationReceipt"];
         // The expected key signs the digest of some other payload. Renewing the receipt digest
         // afterwards lets the check get as far as the signature.
         receipt["signature"] = base64url_encode(d.runtime.key.sign("sha256:" + std::string(64, 'f')));
         receipt["receiptDigest"] = testing_support::digest_without(receipt, {"receiptDigest"});
       },
       "drafting authorization signature is untrusted"},
  };
  for (const auto& c : cases) {
    ControlledDocuments d = make_controlled_documents("authorization");
    c.change(d);
    EXPECT_EQ(authorization(d), c.message) << c.what;
  }
}

// 05:30 at +05:30 is midnight UTC on 1 January 2030. The last nanosecond before it is still
// accepted and midnight itself is not, which would fail if the offset were ignored or added
// instead of subtracted.
TEST(DraftingAuthorization, OffsetExpiryIsReadInUtc) {
  ControlledDocuments d = make_controlled_documents("offset");
  d.task["authorizationReceipt"]["expiresAt"] = "2030-01-01T05:30:00+05:30";
  d.seal_task();
  EXPECT_EQ(authorization(d, *rfc3339_instant("2029-12-31T23:59:59.999999999Z")), "ok");
  EXPECT_EQ(authorization(d, *rfc3339_instant("2030-01-01T00:00:00Z")), "drafting authorization binding invalid");
}

// The operation's own digest is checked first, then the closure that ties it to its usage figures
// and to the drafted result. A plain change to the operation stops at the first check; the later
// cases keep that digest right in order to reach the second.
TEST(ModelOperation, DigestThenClosure) {
  using Change = std::function<void(ControlledDocuments&)>;
  const struct {
    const char* what;
    Change change;
    const char* message;
  } cases[] = {
      {"as built", [](ControlledDocuments&) {}, "ok"},
      {"operation changed", [](ControlledDocuments& d) { d.result["modelOperation"]["attempt"] = 2; },
       "drafting model operation digest invalid"},
      {"usage changed with a fresh operation digest",
       [](ControlledDocuments& d) {
         Json& operation = d.result["modelOperation"];
         // Latency is covered by both the usage digest and the operation digest. Renewing the
         // operation digest alone leaves the usage digest stale, and the closure check catches it.
         operation["latencyMs"] = 1;
         operation["operationDigest"] = testing_support::digest_without(operation, {"operationDigest"});
       },
       "drafting model operation closure invalid"},
      {"outstanding issues changed after the call",
       [](ControlledDocuments& d) { d.result["outstandingIssues"] = Json::array({"Other."}); },
       "drafting model operation closure invalid"},
      {"a section heading changed after the call",
       [](ControlledDocuments& d) { d.result["sections"][0]["heading"] = "Changed"; },
       "drafting model operation closure invalid"},
  };
  for (const auto& c : cases) {
    ControlledDocuments d = make_controlled_documents("operation");
    c.change(d);
    EXPECT_EQ(message_of(verify_model_operation(d.result)), c.message) << c.what;
  }
  // A usage member missing from the operation is digested as null.
  ControlledDocuments d = make_controlled_documents("operation");
  // A reference into the result, so the edits below change the document that is verified.
  Json& operation = d.result["modelOperation"];
  operation.erase("costMicros");
  // The three remaining figures must equal those in the fixture's operation, and costMicros is
  // spelled out as null in place of the erased member. Leaving the key out of this object would
  // give a different digest.
  operation["usageDigest"] = testing_support::digest_of(
      Json{{"inputTokens", 1200}, {"outputTokens", 800}, {"costMicros", nullptr}, {"latencyMs", 2100}});
  // Has to come last, because the operation digest covers the usage digest just set.
  operation["operationDigest"] = testing_support::digest_without(operation, {"operationDigest"});
  EXPECT_EQ(message_of(verify_model_operation(d.result)), "ok");
}

}  // namespace
}  // namespace tessaron::repositories
