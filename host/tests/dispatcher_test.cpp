/*
 * Sends commands through invoke_handler and checks their replies. A known command answers through
 * its respond callback on another thread, so the tests wait on a future. For an unknown name
 * invoke_handler returns false, and the call helper builds the rejection itself from
 * command_not_found_text.
 */
#include "dispatcher.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "native_application.h"
#include "native_state.h"

namespace tessaron {
namespace {

struct Dispatched {
  bool handled;
  std::future<CommandReply> reply;
  std::thread::id thread;
};

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    auto registry = make_authorization_registry();
    managed_.manage(std::make_shared<NativeState>(registry));
    managed_.manage(std::make_shared<NativeApplication>());
  }

  // Returns the reply and, when asked, whether the name was taken. The callback shares the promise
  // and must run exactly once for a taken command: a second set_value throws, and without a first
  // the wait below never ends.
  CommandReply call(const std::string& name, Json args, bool* handled = nullptr) {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    std::future<CommandReply> future = promise->get_future();
    CommandCall c;
    c.name = name;
    c.args = std::move(args);
    c.window_label = "main";
    // The command borrows the fixture's state by pointer; waiting for the reply keeps the fixture
    // alive meanwhile.
    c.managed = &managed_;
    c.respond = [promise](CommandReply r) { promise->set_value(std::move(r)); };
    const bool taken = invoke_handler(std::move(c));
    if (handled) *handled = taken;
    if (!taken) return CommandReply::rejection(command_not_found_text(name));
    return future.get();
  }

  ManagedState managed_;
};

TEST_F(DispatcherTest, OcrCapabilitiesAnswerThreeFixedEntriesAndIgnoreArguments) {
  // The reply is compared as dumped text, so the order of the keys counts too.
  const char* expected =
      R"([{"input":"text_pdf","state":"supported","provider":"pdf_extract","outcome":"extract_or_review"},)"
      R"({"input":"scanned_pdf","state":"unavailable","provider":null,"outcome":"needs_ocr_review"},)"
      R"({"input":"image","state":"unavailable","provider":null,"outcome":"needs_ocr_review"}])";
  for (Json args : {Json::object(), Json{{"unused", 5}}}) {
    CommandReply reply = call("get_ocr_capabilities", args);
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value.dump(), expected);
  }
}

TEST_F(DispatcherTest, NamesMatchExactly) {
  for (const char* name : {"GET_OCR_CAPABILITIES", "get_ocr_capabilities ", " get_ocr_capabilities", "get_ocr",
                           "x", ""}) {
    // Starts as true so that the check below fails unless the call really wrote false.
    bool handled = true;
    CommandReply reply = call(name, Json::object(), &handled);
    EXPECT_FALSE(handled) << name;
    EXPECT_EQ(reply.value, Json("Command " + std::string(name) + " not found"));
  }
}

TEST_F(DispatcherTest, NamesMatchOverEveryByteAndUnknownOnesShowAtMost256Characters) {
  // The known name has 20 bytes, then come a NUL and an x, 22 in all. A comparison that stopped at
  // the NUL would accept it.
  const std::string with_nul("get_ocr_capabilities\0x", 22);
  bool handled = true;
  EXPECT_EQ(call(with_nul, Json::object(), &handled).value, Json("Command " + with_nul + " not found"));
  EXPECT_FALSE(handled);
  EXPECT_EQ(call(std::string("get_ocr_capabilities\0", 21), Json::object(), &handled).value,
            Json("Command " + std::string("get_ocr_capabilities\0", 21) + " not found"));
  EXPECT_FALSE(handled);
  // A name of 1048576 characters is cut to its first 256, with an ellipsis marking the cut.
  EXPECT_EQ(command_not_found_text(std::string(1 << 20, 'n')), "Command " + std::string(256, 'n') + "… not found");
}

TEST_F(DispatcherTest, CommandsRunOffTheCallingThread) {
  auto promise = std::make_shared<std::promise<std::thread::id>>();
  CommandCall c;
  c.name = "get_ocr_capabilities";
  c.managed = &managed_;
  // Records the thread that delivers the reply; a handler that answered inline would give the
  // test's own id.
  c.respond = [promise](CommandReply) { promise->set_value(std::this_thread::get_id()); };
  ASSERT_TRUE(invoke_handler(std::move(c)));
  EXPECT_NE(promise->get_future().get(), std::this_thread::get_id());
}

}  // namespace
}  // namespace tessaron
