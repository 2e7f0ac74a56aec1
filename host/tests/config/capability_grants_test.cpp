/*
 * Resolves the main window's capability against the plugin manifests into a grant table, then asks
 * that table about single calls. Resolution turns permissions into lists of grants keyed by
 * command, and the check looks a command up and weighs the call's origin. The grants it returns
 * lead on to the scope of the call, which here matters for fetch. Totals are pinned as exact
 * numbers, so a permission added or dropped shows up in the counts even if no single case names
 * it.
 */
#include "config/capability_grants.h"

#include <gtest/gtest.h>

#include "config/application_context.h"
#include "config/http_scope.h"

namespace tessaron {
namespace {

// Reports a failed resolution and hands back an empty table, so the calling test goes on and fails
// at its own checks. EXPECT is used since ASSERT can't stand in a function that returns a value.
GrantTable resolved(bool loopback = true) {
  Result<GrantTable, std::string> table =
      resolve_capability(main_window_capability(http_allow_list(loopback)), plugin_manifests());
  EXPECT_TRUE(table.ok()) << (table.ok() ? "" : table.error());
  return table.ok() ? std::move(table).value() : GrantTable{};
}

// The grants outnumber the commands by 12 because several permissions may grant the same command.
// The repeated commands in the next test account for 11 of these, two from dialog|message and one
// from each of nine others, and the second grant of fetch is the twelfth.
TEST(CapabilityGrants, ResolvesTo135CommandsWith147Grants) {
  const GrantTable table = resolved();
  std::size_t grants = 0;
  for (const auto& [key, list] : table.allowed) {
    EXPECT_EQ(key.rfind("plugin:", 0), 0u) << key;
    EXPECT_FALSE(list.empty()) << key;
    grants += list.size();
    for (const CommandGrant& grant : list) {
      EXPECT_EQ(grant.context, ExecutionContext::Local);
      EXPECT_EQ(grant.windows, std::vector<std::string>{"main"});
      EXPECT_TRUE(grant.webviews.empty());
      // Fetch is left out here because one of its two grants does carry a scope; both are checked
      // at the end of this test.
      if (key != "plugin:http|fetch") {
        EXPECT_FALSE(grant.scope.has_value()) << key;
      }
    }
  }
  EXPECT_EQ(table.allowed.size(), 135u);
  EXPECT_EQ(grants, 147u);
  EXPECT_TRUE(table.denied.empty());
  ASSERT_EQ(table.scopes.size(), 1u);
  // Scope ids start at 1, and a grant refers to its scope by that id. The eight entries are the
  // allow-list with the loopback addresses in it, which is the default of resolved().
  EXPECT_EQ(table.scopes.at(1).allow.size(), 8u);
  EXPECT_TRUE(table.scopes.at(1).deny.empty());

  // The unscoped grant of fetch comes first, the one with the allow-list second.
  const std::vector<CommandGrant>& fetch = table.allowed.at("plugin:http|fetch");
  // The size is asserted first because the next two lines index the list.
  ASSERT_EQ(fetch.size(), 2u);
  EXPECT_FALSE(fetch[0].scope.has_value());
  EXPECT_EQ(fetch[1].scope, 1);
}

TEST(CapabilityGrants, CountsOfRepeatedGrantsAndPrefixes) {
  const GrantTable table = resolved();
  // The last two rows hold a count of 1: they pin commands that must not gain a second grant
  // unnoticed.
  const std::vector<std::pair<std::string, std::size_t>> repeated{
      {"plugin:dialog|message", 3}, {"plugin:dialog|open", 2},   {"plugin:dialog|save", 2},
      {"plugin:notification|notify", 2}, {"plugin:notification|is_permission_granted", 2},
      {"plugin:notification|request_permission", 2}, {"plugin:os|os_type", 2}, {"plugin:process|exit", 2},
      {"plugin:process|restart", 2}, {"plugin:shell|open", 2},  {"plugin:window|close", 1},
      {"plugin:updater|download_and_install", 1}};
  for (const auto& [key, count] : repeated) {
    ASSERT_TRUE(table.allowed.count(key)) << key;
    EXPECT_EQ(table.allowed.at(key).size(), count) << key;
  }
  // These 17 counts add up to 135, the number of commands in the table, so a command of a plugin
  // not listed here would break the total in the test above.
  const std::vector<std::pair<std::string, std::size_t>> prefixes{
      {"app", 8}, {"clipboard-manager", 1}, {"dialog", 3}, {"event", 4}, {"http", 5}, {"image", 5},
      {"menu", 22}, {"notification", 16}, {"os", 7}, {"path", 8}, {"process", 2}, {"resources", 1},
      {"shell", 1}, {"tray", 12}, {"updater", 4}, {"webview", 4}, {"window", 32}};
  for (const auto& [plugin, count] : prefixes) {
    std::size_t n = 0;
    // The bar after the plugin name ends the match, so a plugin whose name merely begins with the
    // same letters isn't counted. rfind with position 0 compares at the start of the key only.
    for (const auto& [key, list] : table.allowed) n += key.rfind("plugin:" + plugin + "|", 0) == 0 ? 1 : 0;
    EXPECT_EQ(n, count) << plugin;
  }
}

TEST(CapabilityGrants, CheckAllowsOnlyGrantedCommandsFromTheMainWindowsOwnPages) {
  const GrantTable table = resolved();
  const CallOrigin main{"main", "main", true};
  // The refused rows differ in their reason: commands of a known plugin that were not granted,
  // plugins without a grant, a name without the plugin prefix, and granted commands called from a
  // wrong origin. Window labels are compared with case, so "Main" is not "main", and a false third
  // field refuses even the main window.
  const struct {
    std::string key;
    CallOrigin origin;
    bool allowed;
  } cases[] = {
      {"plugin:window|minimize", main, true},
      {"plugin:window|maximize", main, true},
      {"plugin:window|unmaximize", main, true},
      {"plugin:window|is_maximized", main, true},
      {"plugin:window|close", main, true},
      {"plugin:dialog|open", main, true},
      {"plugin:dialog|message", main, true},
      {"plugin:http|fetch_send", main, true},
      {"plugin:updater|check", main, true},
      {"plugin:app|version", main, true},
      {"plugin:window|toggle_maximize", main, false},
      {"plugin:window|start_dragging", main, false},
      {"plugin:window|set_title", main, false},
      {"plugin:dialog|confirm", main, false},
      {"plugin:clipboard-manager|read_text", main, false},
      {"plugin:shell|execute", main, false},
      {"plugin:os|hostname", main, false},
      {"plugin:deep-link|get_current", main, false},
      {"plugin:fs|read_file", main, false},
      {"plugin:log|log", main, false},
      {"plugin:webview|print", main, false},
      {"plugin:nothing|at_all", main, false},
      {"get_ocr_capabilities", main, false},
      {"plugin:window|minimize", {"settings", "settings", true}, false},
      {"plugin:window|minimize", {"main", "main", false}, false},
      {"plugin:app|version", {"Main", "Main", true}, false},
  };
  for (const auto& c : cases) {
    Result<std::vector<const CommandGrant*>, std::string> result = check_command_grant(table, c.key, c.origin);
    EXPECT_EQ(result.ok(), c.allowed) << c.key << " from " << c.origin.window_label;
    if (!result.ok()) {
      // The message is the same for each of these reasons and names only the command, so a caller
      // can't tell from it whether the command or the origin was refused.
      EXPECT_EQ(result.error(), "Command " + c.key + " not allowed by ACL");
    }
  }
}

TEST(CapabilityGrants, ScopeOfFetchIsTheAllowListAndOtherHttpCommandsCarryNone) {
  const GrantTable table = resolved();
  const CallOrigin main{"main", "main", true};
  auto fetch = check_command_grant(table, "plugin:http|fetch", main);
  ASSERT_TRUE(fetch.ok());
  EXPECT_EQ(fetch.value().size(), 2u);
  // Both grants of fetch go in. The unscoped one adds nothing and doesn't lift the limit, so the
  // result equals the allow-list exactly.
  EXPECT_EQ(scope_of_call(table, fetch.value()).allow, http_allow_list(true));
  auto send = check_command_grant(table, "plugin:http|fetch_send", main);
  ASSERT_TRUE(send.ok());
  // fetch_send is granted but has no scope of its own; an empty allow-list here means that no
  // scope is attached to the call, not that the call was refused.
  EXPECT_TRUE(scope_of_call(table, send.value()).allow.empty());
}

TEST(CapabilityGrants, DeniedEntriesWinAndUnknownPermissionsFail) {
  ManifestMap manifests = plugin_manifests();
  // An empty HTTP allow-list is enough, since this test looks at shell commands only.
  Capability capability = main_window_capability({});
  capability.permissions.push_back({"shell:deny-open", {}});
  Result<GrantTable, std::string> table = resolve_capability(capability, manifests);
  ASSERT_TRUE(table.ok());
  auto open = check_command_grant(table.value(), "plugin:shell|open", {"main", "main", true});
  // The capability still holds the permissions that grant shell|open, and the added denial
  // overrides them. The error reads the same as for a command that was never granted.
  ASSERT_FALSE(open.ok());
  EXPECT_EQ(open.error(), "Command plugin:shell|open not allowed by ACL");

  // A permission that the manifest doesn't define makes the whole resolution fail; it isn't
  // skipped with the rest kept.
  capability.permissions.push_back({"shell:allow-everything", {}});
  EXPECT_FALSE(resolve_capability(capability, manifests).ok());
}

TEST(CapabilityGrants, TheApplicationContextCarriesTheResolvedTable) {
  auto context = generate_context(embedded_asset_table());
  EXPECT_EQ(context->grants.allowed.size(), 135u);
  EXPECT_EQ(context->grants.scopes.at(1).allow.size(), 8u);  // a test build keeps the loopback entries
}

}  // namespace
}  // namespace tessaron
