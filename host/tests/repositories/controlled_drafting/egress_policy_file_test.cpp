// The workspace's document egress policy bundle: a picked file signed by the test build's egress-policy key is
// kept whole and read back; every refused import leaves the kept bundle as it was; the reader refuses links and
// oversize files and hands back an edited file as it is (its user checks it again).
#include "repositories/controlled_drafting/egress_policy_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/canonical_json.h"
#include "support/signing_keys.h"
#include "support/temp_folder.h"
#include "support/workspace_state_fixture.h"
#include "workspace_access/picker_grants.h"
#include "workspace_security.h"

namespace tessaron {
namespace {

using testing_support::fixture_signer;
using testing_support::Signer;
using testing_support::TempFolder;
using testing_support::WindowStateProbe;

// A bundle of one approval, named and signed by the signer, its digest over the rest.
Json signed_bundle(const Signer& signer, int revision = 1) {
  Json bundle{{"version", 1},
              {"tenantId", "tenant-a"},
              {"organizationPolicyDigest", "sha256:" + std::string(64, 'a')},
              {"revision", revision},
              {"approvals", Json::array({Json{{"documentId", "doc-1"},
                                              {"documentVersionId", "ver-1"},
                                              {"sourceHash", std::string(64, 'b')},
                                              {"policy", Json{{"policyApproved", true}, {"instructionTrust", "data_only"}}}}})},
              {"issuedAt", "2026-01-01T00:00:00Z"},
              {"expiresAt", "2026-01-02T00:00:00Z"}};
  // The signer's naming goes in before the digest is taken, because the digest leaves out only
  // signedPayloadDigest and signature; a bundle named afterwards would carry a stale digest. The
  // signature comes last, once the digest is in place.
  signer.name_in(bundle);
  bundle["signedPayloadDigest"] = canonical_digest_without(bundle, {"signedPayloadDigest", "signature"}).value();
  bundle["signature"] = signer.signature_of(bundle);
  return bundle;
}

class EgressPolicyFile : public ::testing::Test {
 protected:
  // The approval is for the window label "main", which import() and read() pass as well; any other
  // label counts as unapproved.
  void SetUp() override { ASSERT_TRUE(approve_workspace_for_window(probe.state, "main", workspace).ok()); }

  // Writes the file and records a picker grant for its path, since the import refuses a path
  // without one.
  std::string picked(const std::string& name, const std::string& text) {
    const std::string path = temp.make_file("picked/" + name, text);
    EXPECT_TRUE(record_native_picker_grant(probe.state.picker_grants, path).ok());
    return path;
  }
  // Folds the result into one string, so that a single comparison checks both the outcome and the
  // exact message: a kept bundle of 700 bytes reads "kept 700".
  std::string import(const std::string& path) {
    auto imported = import_document_egress_policy(probe.state, "main", workspace, path);
    return imported ? "kept " + std::to_string(imported.value().size()) : "error: " + imported.error();
  }
  std::string read() {
    auto text = read_document_egress_policy(probe.state, "main", workspace);
    if (!text) return "error: " + text.error();
    return text.value() ? *text.value() : "<none>";
  }
  std::string kept_path() const { return workspace + "/.tessaron/document-egress-policy.json"; }
  // The folder must exist, or the iterator throws. Directory order is unspecified, which does no
  // harm while the expected list has a single name.
  std::vector<std::string> tessaron_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(workspace + "/.tessaron")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Members are initialised in this order, and workspace is made inside temp, so temp has to stay
  // above it.
  TempFolder temp;
  WindowStateProbe probe;
  std::string workspace = temp.make_folder("workspace");
  Signer signer = fixture_signer("document-egress-policy");
};

TEST_F(EgressPolicyFile, KeepsASignedBundleWholeAndReplacesItByTheNext) {
  EXPECT_EQ(read(), "<none>");
  // The first bundle is indented and the second compact. An import that parsed and rewrote the
  // JSON in one style would fail one of the two comparisons.
  const std::string first = signed_bundle(signer, 1).dump(2);
  EXPECT_EQ(import(picked("first.json", first)), "kept " + std::to_string(first.size()));
  EXPECT_EQ(read(), first);
  // The mask keeps the nine permission bits, and the kept file must have exactly 0600: read and
  // write for the owner, nothing for group or others.
  EXPECT_EQ(std::filesystem::status(kept_path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  const std::string second = signed_bundle(signer, 2).dump();
  EXPECT_EQ(import(picked("second.json", second)), "kept " + std::to_string(second.size()));
  EXPECT_EQ(read(), second);
  EXPECT_EQ(tessaron_entries(), std::vector<std::string>{"document-egress-policy.json"});  // no draft left
}

TEST_F(EgressPolicyFile, RefusedImportsKeepTheFormerBundle) {
  const std::string kept = signed_bundle(signer).dump();
  ASSERT_EQ(import(picked("kept.json", kept)), "kept " + std::to_string(kept.size()));

  // The revision goes from 1 to 9 under the old digest, so the digest check fails. The copy below
  // gets a fresh digest but keeps the old signature, so it passes that check and fails at the
  // signature.
  Json edited = signed_bundle(signer);
  edited["revision"] = 9;
  Json resigned = edited;
  resigned["signedPayloadDigest"] = canonical_digest_without(resigned, {"signedPayloadDigest", "signature"}).value();
  // Digest and signature agree here; the bundle is refused only because its key belongs to another
  // purpose.
  Json runtime_signed = signed_bundle(fixture_signer("runtime"));
  std::string oversize = signed_bundle(signer).dump();
  // The padding goes in before the closing brace, so the text stays a well-formed object and its
  // size is the only reason to refuse it.
  oversize.insert(oversize.size() - 1, ",\"pad\":\"" + std::string(kEgressPolicyMaxBytes, ' ') + "\"");

  // The contents equal the kept bundle, which leaves the lacking grant as the only difference. The
  // folder below does get a grant, so that it reaches the plain-file check.
  const std::string ungranted = temp.make_file("elsewhere.json", kept);
  const std::string folder = temp.make_folder("picked/folder.json");
  ASSERT_TRUE(record_native_picker_grant(probe.state.picker_grants, folder).ok());
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {picked("edited.json", edited.dump()), "error: Document egress policy signedPayloadDigest does not match its contents"},
      {picked("resigned.json", resigned.dump()),
       "error: Document egress policy signature is not valid: P-256 signature verification failed"},
      {picked("runtime.json", runtime_signed.dump()),
       "error: Document egress policy signature is not valid: signature key is not trusted"},
      {picked("array.json", "[1, 2]"), "error: Document egress policy is not a JSON object"},
      {picked("broken.json", "{\"version\": 1"), "error: Document egress policy is not a JSON object"},
      {picked("big.json", oversize), "error: Document egress policy exceeds the 1 MiB limit"},
      {folder, "error: Document egress policy is not a plain file"},
      {ungranted, "error: Document egress policy file must be selected with the native file picker"},
  };
  // The read after each refusal shows that the failed import neither removed nor replaced the kept
  // text.
  for (const auto& c : cases) {
    EXPECT_EQ(import(c.path), c.expected) << c.path;
    EXPECT_EQ(read(), kept) << c.path;
  }
  // The file has both a grant and good contents; only the window label differs.
  EXPECT_EQ(import_document_egress_policy(probe.state, "other", workspace, picked("other.json", kept)).error(),
            kWorkspaceNotApproved);
}

TEST_F(EgressPolicyFile, TheReaderRefusesLinksAndOversizeAndAnswersAnEditedFileAsItIs) {
  // No import has run in this test, so the folder is made by hand and the files are written
  // straight into it, past the import's checks.
  std::filesystem::create_directories(workspace + "/.tessaron");
  std::ofstream(kept_path()) << "{\"edited\": true}";
  EXPECT_EQ(read(), "{\"edited\": true}");

  std::filesystem::remove(kept_path());
  // One byte over the limit, the smallest size that must be refused.
  std::ofstream(kept_path()) << std::string(kEgressPolicyMaxBytes + 1, ' ');
  EXPECT_EQ(read(), "error: Document egress policy exceeds the 1 MiB limit");

  std::filesystem::remove(kept_path());
  // The link points at a properly signed bundle, so the refusal can come only from the link.
  const std::string outside = temp.make_file("outside.json", signed_bundle(signer).dump());
  std::filesystem::create_symlink(outside, kept_path());
  EXPECT_EQ(read(), "error: Path \"document-egress-policy.json\" contains a symbolic link");

  // Now the folder itself is the link. The old folder has to go first, because a link can't be
  // created over an existing path.
  std::filesystem::remove_all(workspace + "/.tessaron");
  std::filesystem::create_directory_symlink(temp.make_folder("elsewhere"), workspace + "/.tessaron");
  EXPECT_EQ(read(), "error: Path \".tessaron\" contains a symbolic link");
  const std::string text = signed_bundle(signer).dump();
  EXPECT_EQ(import(picked("through-link.json", text)), "error: Unable to create document egress policy: Path \".tessaron\" contains a symbolic link");
  // The refused import must also have written nothing through the link into the folder it points
  // to.
  EXPECT_FALSE(std::filesystem::exists(temp / "elsewhere/document-egress-policy.json"));
}

}  // namespace
}  // namespace tessaron
