#include "updater/updater.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "config/application_context.h"
#include "common/base64.h"
#include "support/loopback_http_server.h"
#include "support/temp_folder.h"
#include "updater/minisign.h"

namespace tessaron::updater {
namespace {

using tessaron::testing::LoopbackHttpServer;
using tessaron::testing_support::TempFolder;

const std::string kFixtures = std::string(TESSARON_TEST_FIXTURES) + "/updater/";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Signs the bytes with the real minisign tool and answers the base64 text of the signature file.
std::string minisign_signature(const std::string& bytes, const std::string& secret_key, const TempFolder& folder) {
  const std::string file = folder.path() + "/package.bin";
  std::ofstream(file, std::ios::binary) << bytes;
  const std::string command = "minisign -S -s '" + secret_key + "' -m '" + file + "' -x '" + file + ".minisig' -t 'Tessaron 1.3.0' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return base64_encode(read_file(file + ".minisig"));
}

class ReleaseServer {
 public:
  void put(const std::string& path, std::string body) {
    std::lock_guard<std::mutex> guard(lock_);
    files_[path] = std::move(body);
  }
  std::string origin() const { return server_.origin(); }

 private:
  void answer(const std::string& path, int fd) {
    std::string body;
    bool found = false;
    {
      std::lock_guard<std::mutex> guard(lock_);
      auto it = files_.find(path);
      found = it != files_.end();
      if (found) body = it->second;
    }
    LoopbackHttpServer::write_all(fd, found ? "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                                  "\r\n\r\n" + body
                                            : std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
  }
  std::mutex lock_;
  std::map<std::string, std::string> files_;
  LoopbackHttpServer server_{[this](const std::string& path, int fd) { answer(path, fd); }};
};

Json manifest(const std::string& version, const Json& platform) {
  return {{"version", version},
          {"notes", "Faster search"},
          {"pub_date", "2026-12-01T10:00:00Z"},
          {"platforms", {{kPlatformKey, platform}}}};
}

class UpdaterTest : public ::testing::Test {
 protected:
  ReleaseServer server;
  TempFolder folder;
  UpdaterSettings settings;
  const std::string package = std::string("the 1.3.0 package\0with bytes", 29);

  void SetUp() override {
    auto context = generate_context(embedded_asset_table());
    settings = read_updater_settings(context->plugin_settings["updater"], context->identity.version);
    settings.endpoints = {server.origin() + "/releases/latest/download/latest.json"};
    server.put("/pkg/tessaron-1.3.0.tar", package);
  }
  void publish(const Json& m) { server.put("/releases/latest/download/latest.json", m.dump()); }
  Json platform(const std::string& signature) {
    return {{"url", server.origin() + "/pkg/tessaron-1.3.0.tar"}, {"signature", signature}};
  }
};

TEST_F(UpdaterTest, TheConfiguredSettingsHaveOneEndpointAndAMinisignKey) {
  auto context = generate_context(embedded_asset_table());
  const Json& updater = context->plugin_settings["updater"];
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  EXPECT_NE(updater["endpoints"][0].get<std::string>().find("/releases/latest/download/latest.json"), std::string::npos);
  EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);
  EXPECT_EQ(updater["windows"], Json({{"installMode", "passive"}}));
  EXPECT_EQ(base64_encode(read_file(kFixtures + "release.pub")), updater["pubkey"].get<std::string>());
}

TEST_F(UpdaterTest, ReportsOnlyANewerVersionWithItsNotes) {
  publish(manifest("1.2.9", platform("c2ln")));
  Result<std::optional<Release>, std::string> same = check_for_update(settings);
  ASSERT_TRUE(same.ok()) << same.error();
  EXPECT_FALSE(same.value().has_value());

  publish(manifest("1.3.0", platform("c2ln")));
  Result<std::optional<Release>, std::string> newer = check_for_update(settings);
  ASSERT_TRUE(newer.ok()) << newer.error();
  ASSERT_TRUE(newer.value().has_value());
  EXPECT_EQ(newer.value()->version, "1.3.0");
  EXPECT_EQ(newer.value()->notes, "Faster search");
}

TEST_F(UpdaterTest, ManifestFailuresGiveTheirTexts) {
  const std::string missing_platform =
      std::string("the platform `") + kPlatformKey + "` was not found on the response `platforms` object";
  Json no_platform = manifest("1.3.0", platform("c2ln"));
  no_platform["platforms"] = {{"windows-x86_64", platform("c2ln")}};
  Json bad_date = manifest("1.3.0", platform("c2ln"));
  bad_date["pub_date"] = "yesterday";
  const std::pair<Json, std::string> cases[] = {
      {no_platform, missing_platform},
      {manifest("1.3.0", {{"url", "http://127.0.0.1/x"}}), "the `signature` field was not set on the updater response"},
      {manifest("1.3.0", {{"signature", "c2ln"}}), "the `url` field was not set on the updater response"},
      {bad_date, "invalid value for `pub_date`: not an RFC 3339 date and time"},
      {Json{{"notes", "x"}}, "Could not fetch a valid release JSON from the remote"},
  };
  for (const auto& [m, text] : cases) {
    publish(m);
    Result<std::optional<Release>, std::string> result = check_for_update(settings);
    ASSERT_FALSE(result.ok()) << m.dump();
    EXPECT_EQ(result.error(), text);
  }
  server.put("/releases/latest/download/latest.json", "{not json");
  EXPECT_EQ(check_for_update(settings).error(), "Could not fetch a valid release JSON from the remote");
  settings.endpoints = {server.origin() + "/nothing-published"};
  EXPECT_EQ(check_for_update(settings).error(), "Could not fetch a valid release JSON from the remote");
  settings.endpoints.clear();
  EXPECT_EQ(check_for_update(settings).error(), "Updater does not have any endpoints set.");
}

TEST_F(UpdaterTest, APackageSignedWithTheConfiguredKeyVerifiesAndOthersAreRefused) {
  int started = 0;
  std::uint64_t received = 0;
  DownloadProgress progress{[&](std::uint64_t) { ++started; }, [&](std::uint64_t n) { received += n; }};

  Result<Release, std::string> parsed = read_release_manifest(
      manifest("1.3.0", platform(minisign_signature(package, kFixtures + "release.key", folder))), kPlatformKey);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  Release release = parsed.value();
  Result<std::string, std::string> good = download_verified(settings, release, progress);
  ASSERT_TRUE(good.ok()) << good.error();
  EXPECT_EQ(good.value(), package);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(received, package.size());

  const std::pair<std::string, std::string> refused[] = {
      {minisign_signature(package, kFixtures + "other.key", folder),
       "the update was signed with another key than the configured one"},
      {"not base64 at all!", "the signature of the update is not valid base64"},
      {minisign_signature(package + "tampered", kFixtures + "release.key", folder),
       "the signature of the update does not verify"},
  };
  for (const auto& [signature, text] : refused) {
    release.signature = signature;
    Result<std::string, std::string> result = download_verified(settings, release, progress);
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_EQ(result.error(), text);
  }
}

}  // namespace
}  // namespace tessaron::updater
