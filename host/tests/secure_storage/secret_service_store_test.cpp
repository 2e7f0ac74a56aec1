// Against a real Secret Service (host/tests/run-with-keyring.sh starts a throw-away one). Without a
// session bus, or a Secret Service on it that takes new items, these tests are skipped, unless TESSARON_REQUIRE_KEYRING is set
// (CI sets it), in which case they fail.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>

#include "secure_storage/key_vault.h"
#include "secure_storage/secret_service_store.h"
#include "secure_storage/workspace_manifest.h"
#include "support/temp_folder.h"

namespace tessaron {
namespace {

using testing_support::TempFolder;

class SecretServiceStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const bool required = std::getenv("TESSARON_REQUIRE_KEYRING") != nullptr;
    std::string missing;
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
      // Without a bus address libsecret would try to start a bus of its own; do not let it.
      missing = "no session bus (run the tests through host/tests/run-with-keyring.sh)";
    } else {
      // A write, not just a read: a locked keyring answers reads but cannot take a new item.
      SecretServiceStore probe(std::chrono::seconds(10));
      if (auto written = probe.write("tessaron-probe", "probe"); !written) {
        missing = written.error();
      } else {
        (void)probe.remove("tessaron-probe");
      }
    }
    if (missing.empty()) return;
    if (required) FAIL() << "TESSARON_REQUIRE_KEYRING is set but no Secret Service answers: " << missing;
    GTEST_SKIP() << "no Secret Service: " << missing;
  }
  void TearDown() override {
    for (const auto& entry : created) (void)store.remove(entry);
  }

  std::string new_entry() {
    created.push_back(workspace_key_entry_name(generate_workspace_uuid()));
    return created.back();
  }

  SecretServiceStore store;
  std::vector<std::string> created;
};

TEST_F(SecretServiceStoreTest, AKeyWrittenIsReadBackByAnotherConnection) {
  const std::string entry = new_entry();
  EXPECT_FALSE(credential_get_secret(store, entry).value());
  const std::string key = generate_hex_key();
  ASSERT_TRUE(credential_store_verified(store, entry, key));
  SecretServiceStore other;
  EXPECT_EQ(credential_get_secret(other, entry).value(), key);

  // A second write replaces the secret of the same entry.
  const std::string replacement = std::string(32, 'A') + std::string(32, '0');
  ASSERT_TRUE(credential_store_verified(store, entry, replacement));
  EXPECT_EQ(credential_get_secret(other, entry).value(), replacement);

  ASSERT_TRUE(store.remove(entry));
  EXPECT_FALSE(credential_get_secret(store, entry).value());
}

TEST_F(SecretServiceStoreTest, WorkspaceKeyIsCreatedOnceAndFound) {
  TempFolder folder;
  const std::string uuid = generate_workspace_uuid();
  created.push_back(workspace_key_entry_name(uuid));
  ASSERT_TRUE(write_workspace_manifest(folder.path(), uuid));
  auto key = get_or_create_workspace_key(store, folder.path());
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(get_or_create_workspace_key(store, folder.path()).value(), key.value());
  EXPECT_EQ(load_workspace_key(store, folder.path()).value(), key.value());
}

TEST_F(SecretServiceStoreTest, ASecretThatIsNotTextIsAReadFailure) {
  const std::string entry = new_entry();
  static const SecretSchema schema = {
      "tessaron.test", SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}}};
  SecretValue* value = secret_value_new("\xff\xfe", 2, "application/octet-stream");
  GError* error = nullptr;
  secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "test", value, nullptr, &error, "service",
                                    kCredentialService, "account", entry.c_str(), nullptr);
  secret_value_unref(value);
  ASSERT_EQ(error, nullptr) << error->message;
  EXPECT_EQ(credential_get_secret(store, entry).error(),
            "Unable to retrieve the workspace encryption key: Data is not UTF-8 encoded");
}

}  // namespace
}  // namespace tessaron
