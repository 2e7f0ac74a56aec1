// The application plug-in's getters and the operating-system information plug-in.
#include <sys/utsname.h>

#include <clocale>
#include <cstdlib>

#include "desktop/plugin_commands.h"

namespace tessaron::desktop {

namespace {

std::string kernel_release() {
  // The empty braces zero the struct. If uname fails, the result is an empty string, so
  // plugin:os|version answers "" instead of refusing.
  struct utsname names {};
  return uname(&names) == 0 ? std::string(names.release) : std::string();
}

// "en_US.UTF-8" gives "en-US"; the C and POSIX locales give nothing.
Json locale_tag() {
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  // The order is the POSIX precedence: LC_ALL overrides LC_MESSAGES, which overrides LANG. An
  // unset or empty variable is passed over, and the first one with text decides, even when it
  // leads to null.
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string tag(value);
    // Cuts the codeset and the modifier; with neither present, find_first_of gives npos and the
    // whole text stays. "sr_RS@latin" becomes "sr_RS" and then "sr-RS", while "C.UTF-8" becomes
    // "C" and so gives null.
    tag = tag.substr(0, tag.find_first_of(".@"));
    if (tag == "C" || tag == "POSIX") return nullptr;
    for (char& c : tag) {
      if (c == '_') c = '-';
    }
    return tag;
  }
  return nullptr;
}

// Chosen by the compiler's target macros, so it names the architecture the program was built for,
// not one probed at run time.
const char* architecture() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

}  // namespace

void add_app_and_os_commands(PluginHandlers& h) {
  h["plugin:app|name"] = [](PluginHost& host, PluginCall& call) { answer(call, host.context().identity.product_name); };
  h["plugin:app|version"] = [](PluginHost& host, PluginCall& call) { answer(call, host.context().identity.version); };
  h["plugin:app|identifier"] = [](PluginHost& host, PluginCall& call) {
    answer(call, host.context().identity.identifier);
  };
  h["plugin:app|supports_multiple_windows"] = [](PluginHost&, PluginCall& call) { answer(call, true); };

  h["plugin:os|os_type"] = [](PluginHost&, PluginCall& call) { answer(call, "linux"); };
  h["plugin:os|platform"] = [](PluginHost&, PluginCall& call) { answer(call, "linux"); };
  h["plugin:os|family"] = [](PluginHost&, PluginCall& call) { answer(call, "unix"); };
  h["plugin:os|arch"] = [](PluginHost&, PluginCall& call) { answer(call, architecture()); };
  h["plugin:os|exe_extension"] = [](PluginHost&, PluginCall& call) { answer(call, ""); };
  h["plugin:os|version"] = [](PluginHost&, PluginCall& call) { answer(call, kernel_release()); };
  h["plugin:os|locale"] = [](PluginHost&, PluginCall& call) { answer(call, locale_tag()); };
}

}  // namespace tessaron::desktop
