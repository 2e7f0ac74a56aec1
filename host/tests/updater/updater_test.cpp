/*
 * Runs the updater against a loopback HTTP server and signatures made by the minisign command. A
 * test usually publishes a manifest or parses one directly, then calls check_for_update or
 * download_verified and compares the outcome, down to the exact error text. The fixture starts
 * from the built-in settings and replaces the endpoints, so the configured public key is the one
 * that decides which signatures pass. The minisign tool and the key files in the fixtures folder
 * must be present for the signing tests.
 */
#include "updater/updater.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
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

// Reads through pread with its own offset, so the result does not depend on the descriptor's
// position and leaves it unmoved. End of file and a read error both end the loop, so an error
// shows up as shorter contents.
std::string contents(const PackageFile& file) {
  std::string bytes;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(file.fd(), buffer, sizeof buffer, at);
    if (n <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

// A file that cannot be opened gives an empty string, not a failure.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Signs the bytes with the real minisign tool and answers the base64 text of the signature file.
std::string minisign_signature(const std::string& bytes, const std::string& secret_key, const TempFolder& folder,
                               const std::string& trusted_comment = "Tessaron 1.3.0") {
  // The same two file names are used on each call, so a later signature replaces an earlier one on
  // disk. Callers may still sign several times in one test, because the signature text is read
  // back before the return.
  const std::string file = folder.path() + "/package.bin";
  std::ofstream(file, std::ios::binary) << bytes;
  const std::string command = "minisign -S -s '" + secret_key + "' -m '" + file + "' -x '" + file + ".minisig' -t '" +
                              trusted_comment + "' >/dev/null 2>&1";
  // A failed command is recorded without ending the test, so the later failures of that test may
  // only be its consequence.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return base64_encode(read_file(file + ".minisig"));
}

// Serves the bodies that put stores by path and answers 404 for other paths, except /stalls, which
// never completes its response. put and answer share files_ under lock_, so a test can replace a
// body while the server is running.
class ReleaseServer {
 public:
  void put(const std::string& path, std::string body) {
    std::lock_guard<std::mutex> guard(lock_);
    files_[path] = std::move(body);
  }
  std::string origin() const { return server_.origin(); }

 private:
  void answer(const std::string& path, int fd) {
    if (path == "/stalls") {
      // Ten of the hundred bytes it announces, then nothing until the client goes away.
      LoopbackHttpServer::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
      char byte;
      // Holding the connection open leaves it to the client's own time limit to end the exchange.
      // recv answers 0 once the client closes and a negative value on an error, and either one
      // ends the wait.
      while (::recv(fd, &byte, 1, 0) > 0) {
      }
      return;
    }
    std::string body;
    bool found = false;
    {
      // The body is copied inside this block so that the lock is released before the socket write,
      // and a slow client cannot hold up put.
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
  // Declared last because its handler uses lock_ and files_: members are built in declaration
  // order and destroyed in reverse, so both exist before the server starts and outlast it.
  LoopbackHttpServer server_{[this](const std::string& path, int fd) { answer(path, fd); }};
};

// The platform entry is passed in whole, so a test can leave out its url or signature, and it is
// filed under the key of the platform the test runs on.
Json manifest(const std::string& version, const Json& platform) {
  return {{"version", version},
          {"notes", "Faster search"},
          {"pub_date", "2026-12-01T10:00:00Z"},
          {"platforms", {{kPlatformKey, platform}}}};
}

// Gives each test its own server, folder and settings, so changed endpoints, time limits or
// published files do not carry over to the next test.
class UpdaterTest : public ::testing::Test {
 protected:
  ReleaseServer server;
  TempFolder folder;
  UpdaterSettings settings;
  // The explicit length keeps the zero byte in the middle, where a plain literal would end. The 29
  // bytes are 17 characters, that zero, 10 more characters and the literal's closing zero.
  const std::string package = std::string("the 1.3.0 package\0with bytes", 29);

  void SetUp() override {
    auto context = generate_context(embedded_asset_table());
    settings = read_updater_settings(context->plugin_settings["updater"], context->identity.version);
    // Only the endpoints are replaced here. The public key and the current version still come from
    // the application's configuration.
    settings.endpoints = {server.origin() + "/releases/latest/download/latest.json"};
    server.put("/pkg/tessaron-1.3.0.tar", package);
  }
  // Replaces the manifest published before, so one test can check several in turn.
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
  // Ties the fixture key pair to the configuration: the signing tests use release.key and can only
  // pass while its public half is the configured key.
  EXPECT_EQ(base64_encode(read_file(kFixtures + "release.pub")), updater["pubkey"].get<std::string>());
}

// The two manifests differ only in version. Having no newer release is a success without a value,
// distinct from an error. The test relies on the configured version being at least 1.2.9 and below
// 1.3.0.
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
  // The entry itself is complete, so the failure can only come from the missing key of this
  // platform.
  no_platform["platforms"] = {{"windows-x86_64", platform("c2ln")}};
  Json bad_date = manifest("1.3.0", platform("c2ln"));
  bad_date["pub_date"] = "yesterday";
  Json no_such_day = manifest("1.3.0", platform("c2ln"));
  // Well formed but not a real day, so it passes the format check and fails on the range, unlike
  // "yesterday", which already fails on the format.
  no_such_day["pub_date"] = "2026-02-31T10:00:00Z";
  Json no_such_offset = manifest("1.3.0", platform("c2ln"));
  no_such_offset["pub_date"] = "2026-12-01T10:00:00+99:99";
  const std::pair<Json, std::string> cases[] = {
      {no_platform, missing_platform},
      {manifest("1.3.0", {{"url", "http://127.0.0.1/x"}}), "the `signature` field was not set on the updater response"},
      {manifest("1.3.0", {{"signature", "c2ln"}}), "the `url` field was not set on the updater response"},
      {bad_date, "invalid value for `pub_date`: not an RFC 3339 date and time"},
      {no_such_day, "invalid value for `pub_date`: a component is out of range"},
      {no_such_offset, "invalid value for `pub_date`: invalid time zone offset"},
      {Json{{"notes", "x"}}, "Could not fetch a valid release JSON from the remote"},
  };
  for (const auto& [m, text] : cases) {
    publish(m);
    Result<std::optional<Release>, std::string> result = check_for_update(settings);
    ASSERT_FALSE(result.ok()) << m.dump();
    EXPECT_EQ(result.error(), text);
  }
  // Stored directly because publish would serialise a Json value and so could not produce
  // malformed text.
  server.put("/releases/latest/download/latest.json", "{not json");
  EXPECT_EQ(check_for_update(settings).error(), "Could not fetch a valid release JSON from the remote");
  // An unknown path gets the server's 404, which is reported with the same text as malformed JSON.
  // An empty endpoint list has a text of its own.
  settings.endpoints = {server.origin() + "/nothing-published"};
  EXPECT_EQ(check_for_update(settings).error(), "Could not fetch a valid release JSON from the remote");
  settings.endpoints.clear();
  EXPECT_EQ(check_for_update(settings).error(), "Updater does not have any endpoints set.");
}

// Covers one accepted download with its progress calls, then three refusals, each for a different
// reason and with its own text.
TEST_F(UpdaterTest, APackageSignedWithTheConfiguredKeyVerifiesAndOthersAreRefused) {
  int started = 0;
  std::uint64_t received = 0;
  DownloadProgress progress{[&](std::uint64_t) { ++started; }, [&](std::uint64_t n) { received += n; }};

  // Parsing the manifest directly yields the release without the version comparison that
  // check_for_update makes.
  Result<Release, std::string> parsed = read_release_manifest(
      manifest("1.3.0", platform(minisign_signature(package, kFixtures + "release.key", folder))), kPlatformKey);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  Release release = parsed.value();
  Result<PackageFile, std::string> good = download_verified(settings, release, progress);
  ASSERT_TRUE(good.ok()) << good.error();
  EXPECT_EQ(contents(good.value()), package);
  // The start callback runs once per download and the other adds up the chunk sizes. Both totals
  // are read before the refused downloads, which share the same progress object and could change
  // them.
  EXPECT_EQ(started, 1);
  EXPECT_EQ(received, package.size());

  // In order: a valid signature by a different key, text that cannot be decoded, and a signature
  // by the right key over other bytes than those served.
  const std::pair<std::string, std::string> refused[] = {
      {minisign_signature(package, kFixtures + "other.key", folder),
       "the update was signed with another key than the configured one"},
      {"not base64 at all!", "the signature of the update is not valid base64"},
      {minisign_signature(package + "tampered", kFixtures + "release.key", folder),
       "the signature of the update does not verify"},
  };
  for (const auto& [signature, text] : refused) {
    // Only the signature changes, so the same package is downloaded from the same address each
    // time.
    release.signature = signature;
    Result<PackageFile, std::string> result = download_verified(settings, release, progress);
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_EQ(result.error(), text);
  }
}

// The version is taken from the signature's trusted comment, so a correct signature is not enough
// when it was made for another version. An empty refusal marks a case that must be accepted.
TEST_F(UpdaterTest, AnOlderSignedPackageDoesNotPassAsTheNewerRelease) {
  const std::pair<std::string, std::string> cases[] = {
      {"Tessaron 1.3.0", ""},
      {"Tessaron v1.3.0", ""},
      {"Tessaron 1.2.0", "the signed version of the update (1.2.0) is not the release's version 1.3.0"},
      {"Tessaron 1.3.0.1", "the signed version of the update (1.3.0.1) is not the release's version 1.3.0"},
      {"timestamp:1700000000 file:package.bin",
       "the signed version of the update (file:package.bin) is not the release's version 1.3.0"},
  };
  for (const auto& [comment, refusal] : cases) {
    Release release = read_release_manifest(
        manifest("1.3.0", platform(minisign_signature(package, kFixtures + "release.key", folder, comment))),
        kPlatformKey).value();
    Result<PackageFile, std::string> result = download_verified(settings, release, {});
    if (refusal.empty()) {
      EXPECT_TRUE(result.ok()) << comment << ": " << result.error();
    } else {
      ASSERT_FALSE(result.ok()) << comment;
      EXPECT_EQ(result.error(), refusal);
    }
  }
}

// Checks the downloaded file through its descriptor, then makes a download fail on its signature
// and another on its time limit. The folder is examined last, so it must be empty after all three.
TEST_F(UpdaterTest, ThePackageIsStreamedToANamelessOwnerOnlyFileThatLeavesNothingBehind) {
  settings.download_folder = folder.make_folder("downloads");
  Release release =
      read_release_manifest(manifest("1.3.0", platform(minisign_signature(package, kFixtures + "release.key", folder))),
                            kPlatformKey)
          .value();
  {
    Result<PackageFile, std::string> verified = download_verified(settings, release, {});
    ASSERT_TRUE(verified.ok()) << verified.error();
    struct stat info {};
    ASSERT_EQ(::fstat(verified.value().fd(), &info), 0);
    // The mask 07777 includes the set-id and sticky bits, so these must be clear as well.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // A link count of zero means that no folder entry names the file: its contents last only as
    // long as a descriptor is open.
    EXPECT_EQ(info.st_nlink, 0u);
    EXPECT_EQ(contents(verified.value()), package);
  }
  release.signature = minisign_signature(package + "x", kFixtures + "release.key", folder);
  EXPECT_FALSE(download_verified(settings, release, {}).ok());
  settings.package_timeout = std::chrono::milliseconds(500);
  release.url = server.origin() + "/stalls";
  EXPECT_FALSE(download_verified(settings, release, {}).ok());
  EXPECT_TRUE(std::filesystem::is_empty(settings.download_folder));
}

// The server sends 10 of 100 announced bytes and then goes silent, so only a limit on the whole
// transfer can end the wait.
TEST_F(UpdaterTest, AStallingServerMeetsTheOverallTimeOut) {
  settings.package_timeout = std::chrono::milliseconds(500);
  Release release =
      read_release_manifest(manifest("1.3.0", platform(minisign_signature(package, kFixtures + "release.key", folder))),
                            kPlatformKey)
          .value();
  release.url = server.origin() + "/stalls";
  Result<PackageFile, std::string> result = download_verified(settings, release, {});
  ASSERT_FALSE(result.ok());
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the rest
  // of the message free.
  EXPECT_EQ(result.error().rfind("Operation timed out", 0), 0u) << result.error();

  settings.manifest_timeout = std::chrono::milliseconds(500);
  settings.endpoints = {server.origin() + "/stalls"};
  Result<std::optional<Release>, std::string> check = check_for_update(settings);
  ASSERT_FALSE(check.ok());
  // A manifest time-out is not told apart from other fetch failures, while a package time-out
  // keeps its own text.
  EXPECT_EQ(check.error(), "Could not fetch a valid release JSON from the remote");
}

// The address is judged while the manifest is parsed, so nothing here is downloaded. The scheme is
// compared without regard to case, and the loopback exception needs the whole host to match:
// 127.0.0.1.example merely begins like one and is refused.
TEST_F(UpdaterTest, ThePackageAddressMustBeHttpsOrATestBuildsLoopbackFake) {
  const std::pair<std::string, bool> cases[] = {
      {"https://releases.ombra.example/tessaron-1.3.0.tar", true},
      {"HTTPS://releases.ombra.example/tessaron-1.3.0.tar", true},
      {"http://releases.ombra.example/tessaron-1.3.0.tar", false},
      {"http://127.0.0.1.example/x.tar", false},
      {"http://localhost.example/x.tar", false},
      {"ftp://releases.ombra.example/x.tar", false},
      {"file:///tmp/x.tar", false},
      {"http://127.0.0.1:8080/x.tar", true},  // this is a test build
      {"http://localhost/x.tar", true},
  };
  for (const auto& [url, accepted] : cases) {
    Result<Release, std::string> release = read_release_manifest(manifest("1.3.0", {{"url", url}, {"signature", "c2ln"}}), kPlatformKey);
    EXPECT_EQ(release.ok(), accepted) << url;
    // The second condition keeps error() from being called on a result that holds a release, a
    // mismatch the line above has already recorded.
    if (!accepted && !release.ok()) {
      EXPECT_EQ(release.error(), "the `url` field of the updater response is not an https address");
    }
  }
}

}  // namespace
}  // namespace tessaron::updater
