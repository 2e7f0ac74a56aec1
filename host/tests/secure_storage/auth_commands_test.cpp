/*
 * Calls the secure_auth_* commands by name with JSON arguments and checks the replies, leaving the
 * storage format to other tests. The fixture fills a command table and a managed state once per
 * test, and call() hands both to the shared helper. Refused arguments and an oversized value are
 * checked first; the full round trip needs a session bus.
 */
#include "secure_storage/auth_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "native_application.h"
#include "secure_storage/auth_state.h"
#include "secure_storage/secret_service_store.h"
#include "support/command_call.h"
#include "support/file_lock.h"
#include "support/temp_folder.h"

namespace tessaron {
namespace {

using testing_support::ScopedEnv;
using testing_support::TempFolder;

class AuthCommands : public ::testing::Test {
 protected:
  // The body runs after the members below are initialised, so XDG_DATA_HOME already points at the
  // temporary folder when the application object is made.
  AuthCommands() {
    managed.manage(std::make_shared<NativeApplication>());
    add_auth_commands(table);
  }

  CommandReply call(std::string_view name, const Json& args) {
    return testing_support::call_command(table, managed, name, args);
  }

  TempFolder temp;
  // Reads temp.path(), so it has to stay declared after temp.
  ScopedEnv data_home{"XDG_DATA_HOME", temp.path()};
  ManagedState managed;
  CommandTable table;
};

TEST_F(AuthCommands, ArgumentsThatCannotBeReadAreRefusedWithTheBridgeText) {
  struct Case {
    Json args;
    std::string error;
  };
  // A refusal is a bare JSON string, unlike the object with a code that a failing command returns.
  const Case cases[] = {
      {Json::object(), "invalid args `value` for command `secure_auth_set`: command secure_auth_set missing required key value"},
      {Json{{"value", 1}}, "invalid args `value` for command `secure_auth_set`: invalid type: integer `1`, expected a string"},
      {Json{{"value", nullptr}}, "invalid args `value` for command `secure_auth_set`: invalid type: null, expected a string"},
  };
  for (const Case& c : cases) {
    const CommandReply reply = call("secure_auth_set", c.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, Json(c.error)) << c.args.dump();
  }
}

TEST_F(AuthCommands, AFailureIsANativeErrorWithTheMessage) {
  const CommandReply reply = call("secure_auth_set", Json{{"value", std::string(kAuthStateLimit + 1, 'x')}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, (Json{{"version", 1},
                               {"code", "NATIVE_COMMAND_FAILED"},
                               {"details", {{"message", "Authentication state exceeds the protected storage limit"}}}}));
}

// Through the real Secret Service (host/tests/run-with-keyring.sh); skipped without one unless
// TESSARON_REQUIRE_KEYRING is set.
TEST_F(AuthCommands, SetGetRemoveThroughTheSecretService) {
  testing_support::ExclusiveFileLock one_at_a_time("tessaron-auth-session-key.lock");  // one key entry
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    if (std::getenv("TESSARON_REQUIRE_KEYRING") != nullptr) FAIL() << "no session bus";
    GTEST_SKIP() << "no session bus (run the tests through host/tests/run-with-keyring.sh)";
  }
  // The state file would lie in this test's fresh folder, so null is expected even if the keyring
  // still holds a key.
  EXPECT_EQ(call("secure_auth_get", Json::object()).value, Json(nullptr));
  const CommandReply set = call("secure_auth_set", Json{{"value", "{\"session\":1}"}});
  if (!set.ok && std::getenv("TESSARON_REQUIRE_KEYRING") == nullptr) GTEST_SKIP() << set.value.dump();
  ASSERT_TRUE(set.ok) << set.value.dump();
  EXPECT_EQ(set.value, Json(nullptr));
  const CommandReply got = call("secure_auth_get", Json::object());
  EXPECT_TRUE(got.ok);
  // The value comes back as the same string, not parsed into a JSON object.
  EXPECT_EQ(got.value, Json("{\"session\":1}"));
  const CommandReply removed = call("secure_auth_remove", Json::object());
  EXPECT_TRUE(removed.ok);
  EXPECT_EQ(removed.value, Json(nullptr));
  EXPECT_EQ(call("secure_auth_get", Json::object()).value, Json(nullptr));
}

}  // namespace
}  // namespace tessaron
