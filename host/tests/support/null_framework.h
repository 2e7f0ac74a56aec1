// A framework that does nothing: test doubles derive from it and override only what their test watches.
#pragma once

#include <cstdlib>

#include "process/framework.h"

namespace tessaron::testing_support {

class NullFramework : public Framework {
 public:
  ManagedState& managed_state() override { return managed; }
  void register_plugin(const std::string&) override {}
  void set_setup_hook(std::function<Status<std::string>()>) override {}
  void add_window_event_handler(std::function<void(const std::string&, WindowEvent&)>) override {}
  void set_invoke_handler(std::function<bool(CommandCall&&)>) override {}
  Status<std::string> build(std::unique_ptr<ApplicationContext>) override { return ok_unit(); }
  [[noreturn]] void run_event_loop() override { std::abort(); }
  void hide_window(const std::string&) override {}
  void show_window(const std::string&) override {}
  void emit(const std::string&, const Json&) override {}

  ManagedState managed;
};

}  // namespace tessaron::testing_support
