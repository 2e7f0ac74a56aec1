/*
 * Finds a newer release and downloads its package. check_for_update fetches a JSON manifest into
 * memory, picks this platform's entry and answers it only if its version is above the running one.
 * download_verified then streams the package into an unlinked file, verifies its minisign
 * signature over the mapped contents and compares the signed version with the release's. Both go
 * through fetch, whose libcurl callback on_data stores the bytes, enforces the size limit and
 * reports progress through a Download that lives on the caller's stack.
 */
#include "updater/updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "common/os_error.h"
#include "common/rfc3339.h"
#include "config/application_context.h"
#include "config/build_flavor.h"
#include "common/json_reader.h"
#include "updater/minisign.h"

namespace tessaron::updater {

namespace {

// Limits in bytes: 1 MiB for the manifest and 1 GiB for the package.
constexpr std::size_t kManifestLimit = 1 << 20;
constexpr std::uint64_t kPackageLimit = std::uint64_t(1) << 30;

// Where a download goes: the manifest into memory, the package into a file.
struct Download {
  std::string bytes;
  // A negative value sends the data to bytes; otherwise it goes to this descriptor, which the
  // struct does not own.
  int fd = -1;
  // Counts only chunks stored in full; download_verified uses it as the length of the file.
  std::uint64_t received = 0;
  std::uint64_t limit = 0;
  // Tells a failed write to disk from a transfer that failed or passed the limit.
  bool write_failed = false;
  const DownloadProgress* progress = nullptr;
  bool started = false;
  // Set by fetch and usable only while its transfer runs.
  CURL* easy = nullptr;
};

// Answering anything other than n makes libcurl abort the transfer, which is how the limit and a
// failed write stop it.
std::size_t on_data(char* data, std::size_t size, std::size_t count, void* raw) {
  auto& d = *static_cast<Download*>(raw);
  const std::size_t n = size * count;
  // Tested before storing, so nothing beyond the limit is kept: with a limit of 1,048,576 and
  // 1,048,000 received, a chunk of 576 passes and one of 577 does not.
  if (d.received + n > d.limit) return 0;
  if (d.progress && !d.started) {
    d.started = true;
    curl_off_t length = -1;
    // The length is known only once the headers are in, hence the question at the first chunk. An
    // unknown length (-1) is reported as 0.
    curl_easy_getinfo(d.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (d.progress->started) d.progress->started(length > 0 ? static_cast<std::uint64_t>(length) : 0);
  }
  if (d.fd >= 0) {
    // A write may take only part of the chunk, so it goes on from where the last one stopped; an
    // interrupted one is repeated.
    for (std::size_t written = 0; written < n;) {
      const ssize_t w = ::write(d.fd, data + written, n - written);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        d.write_failed = true;
        return 0;
      }
      written += static_cast<std::size_t>(w);
    }
  } else {
    d.bytes.append(data, n);
  }
  d.received += n;
  if (d.progress && d.progress->chunk) d.progress->chunk(n);
  return n;
}

// An http address on the loopback host, which test and development builds accept for their fakes.
bool is_loopback_http(const std::string& address) {
  for (const char* origin : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
    const std::string_view start(origin);
    // The next character must begin a port or a path, so a longer host name that merely starts
    // with "localhost" does not match.
    if (address.starts_with(start) && address.size() > start.size() &&
        (address[start.size()] == ':' || address[start.size()] == '/')) {
      return true;
    }
  }
  return false;
}

bool is_https(const std::string& address) {
  // The scheme is compared without regard to case, and at least one character must follow it.
  return address.size() > 8 && strncasecmp(address.c_str(), "https://", 8) == 0;
}

Status<std::string> fetch(const std::string& url, Download& download, std::chrono::milliseconds timeout,
                          const char* protocols) {
  static std::once_flag once;
  // libcurl's global set-up runs once per process, even when the first fetches start on several
  // threads.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  download.easy = curl_easy_init();
  char error_text[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(download.easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(download.easy, CURLOPT_PROTOCOLS_STR, protocols);
  // A redirect may lead only to https, even when the first address was http.
  curl_easy_setopt(download.easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(download.easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(download.easy, CURLOPT_MAXREDIRS, 10L);
  // Turns an HTTP status of 400 or above into a failure, so that an error page is not taken for
  // the manifest or package.
  curl_easy_setopt(download.easy, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals for its time-outs, which would not suit a process with
  // several threads.
  curl_easy_setopt(download.easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(download.easy, CURLOPT_CONNECTTIMEOUT, 20L);
  // Bounds the whole transfer, while the 20 seconds above bound only the connecting.
  curl_easy_setopt(download.easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(download.easy, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(download.easy, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(download.easy, CURLOPT_WRITEDATA, &download);
  const CURLcode code = curl_easy_perform(download.easy);
  curl_easy_cleanup(download.easy);
  if (download.write_failed) return fail("Unable to write the update package: " + os_error_text(errno));
  // libcurl may leave the buffer empty; the general text for the code then stands in.
  if (code != CURLE_OK) return fail(std::string(error_text[0] ? error_text : curl_easy_strerror(code)));
  return ok_unit();
}

// A new file of mode 0600 in the folder, unlinked at once: nothing is left behind, however the run ends.
Result<int, std::string> nameless_file(const std::string& folder) {
  std::string pattern = (std::filesystem::path(folder) / "tessaron-update-XXXXXX").string();
  // mkostemp writes the chosen name over the X's in pattern, so the unlink below removes the real
  // file. The data stays reachable through the descriptor until that is closed.
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return fail("Unable to create the update package file in " + folder + ": " + os_error_text(errno));
  ::unlink(pattern.c_str());
  return fd;
}

// The version that the signed trusted comment names: its last word, without a leading "v".
std::string signed_version(const std::string& trusted_comment) {
  // Blanks at the end are skipped first: "build v1.2.3 " gives "1.2.3", and a blank comment gives
  // an empty version.
  std::size_t end = trusted_comment.find_last_not_of(" \t");
  if (end == std::string::npos) return "";
  std::size_t start = trusted_comment.find_last_of(" \t", end);
  start = start == std::string::npos ? 0 : start + 1;
  std::string word = trusted_comment.substr(start, end + 1 - start);
  if (!word.empty() && word.front() == 'v') word.erase(0, 1);
  return word;
}

// A missing member and one of another type both give empty text, which callers treat as not set.
std::string text_member(const Json& object, const char* key) {
  return object.contains(key) && object[key].is_string() ? object[key].get<std::string>() : std::string();
}

}  // namespace

UpdaterSettings read_updater_settings(const Json& settings, const std::string& current_version) {
  UpdaterSettings out;
  out.current_version = current_version;
  // Without an object no endpoints are set, which check_for_update reports as a failure.
  if (!settings.is_object()) return out;
  for (const Json& endpoint : settings.value("endpoints", Json::array())) {
    if (endpoint.is_string()) out.endpoints.push_back(endpoint.get<std::string>());
  }
  out.pubkey = text_member(settings, "pubkey");
  return out;
}

Result<Release, std::string> read_release_manifest(const Json& manifest, const std::string& platform_key) {
  const std::string invalid = "Could not fetch a valid release JSON from the remote";
  if (!manifest.is_object() || !manifest.contains("version") || !manifest["version"].is_string()) return fail(invalid);
  Release release;
  release.version = manifest["version"].get<std::string>();
  // signed_version drops a leading "v" too, so the two texts can be compared directly later.
  if (!release.version.empty() && release.version.front() == 'v') release.version.erase(0, 1);
  if (!parse_semantic_version(release.version)) return fail(invalid);
  release.notes = text_member(manifest, "notes");
  // The date is optional: missing or null leaves it unset, but a value that is present must be a
  // valid RFC 3339 string.
  if (manifest.contains("pub_date") && !manifest["pub_date"].is_null()) {
    if (!manifest["pub_date"].is_string()) return fail(std::string("invalid value for `pub_date`: expected a string"));
    release.pub_date = manifest["pub_date"].get<std::string>();
    if (std::optional<std::string> problem = rfc3339_problem(release.pub_date)) {
      return fail("invalid value for `pub_date`: " + *problem);
    }
  }
  if (!manifest.contains("platforms") || !manifest["platforms"].is_object() ||
      !manifest["platforms"].contains(platform_key) || !manifest["platforms"][platform_key].is_object()) {
    return fail("the platform `" + platform_key + "` was not found on the response `platforms` object");
  }
  const Json& platform = manifest["platforms"][platform_key];
  release.signature = text_member(platform, "signature");
  if (release.signature.empty()) return fail(std::string("the `signature` field was not set on the updater response"));
  release.url = text_member(platform, "url");
  if (release.url.empty()) return fail(std::string("the `url` field was not set on the updater response"));
  // Plain http passes only in builds that are not releases, and there only for a loopback host.
  if (!is_https(release.url) && !(!build::kRelease && is_loopback_http(release.url))) {
    return fail(std::string("the `url` field of the updater response is not an https address"));
  }
  return release;
}

Result<std::optional<Release>, std::string> check_for_update(const UpdaterSettings& settings) {
  if (settings.endpoints.empty()) return fail(std::string("Updater does not have any endpoints set."));
  Download body;
  body.limit = kManifestLimit;
  if (!fetch(settings.endpoints.front(), body, settings.manifest_timeout, "http,https")) {
    return fail(std::string("Could not fetch a valid release JSON from the remote"));
  }
  Result<Json, std::string> manifest = read_json(body.bytes);
  if (!manifest) return fail(std::string("Could not fetch a valid release JSON from the remote"));
  Result<Release, std::string> release = read_release_manifest(manifest.value(), kPlatformKey);
  if (!release) return fail(release.error());
  const std::optional<SemanticVersion> published = parse_semantic_version(release.value().version);
  const std::optional<SemanticVersion> running = parse_semantic_version(settings.current_version);
  // An equal or older release is answered as no update, and so is a running version that does not
  // parse.
  if (!published || !running || !(*published > *running)) return std::optional<Release>();
  return std::optional<Release>(std::move(release).value());
}

PackageFile::~PackageFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<PackageFile, std::string> download_verified(const UpdaterSettings& settings, const Release& release,
                                                   const DownloadProgress& progress) {
  // Checked again here, because the release is the caller's argument and need not come from
  // read_release_manifest.
  const bool loopback = !build::kRelease && is_loopback_http(release.url);
  if (!is_https(release.url) && !loopback) {
    return fail(std::string("the `url` field of the updater response is not an https address"));
  }
  std::string folder = settings.download_folder;
  if (folder.empty()) {
    std::error_code error;
    // With an error code this call does not throw; a failure falls back to /tmp.
    folder = std::filesystem::temp_directory_path(error).string();
    if (error) folder = "/tmp";
  }
  Result<int, std::string> fd = nameless_file(folder);
  if (!fd) return fail(fd.error());
  Download download;
  download.fd = fd.value();
  download.limit = kPackageLimit;
  download.progress = &progress;
  // Takes over the descriptor before the transfer, so every return below closes it and, the file
  // being unlinked, frees its space.
  PackageFile package(fd.value());
  if (Status<std::string> fetched = fetch(release.url, download, settings.package_timeout, loopback ? "http" : "https");
      !fetched) {
    return fail(fetched.error());
  }
  // The signature is checked over the file's pages, mapped rather than read into memory.
  void* mapped = nullptr;
  // mmap refuses a length of zero, so an empty download is verified as empty content without a
  // mapping.
  if (download.received > 0) {
    mapped = ::mmap(nullptr, download.received, PROT_READ, MAP_PRIVATE, fd.value(), 0);
    if (mapped == MAP_FAILED) return fail("Unable to read the update package: " + os_error_text(errno));
  }
  const std::string_view content(static_cast<const char*>(mapped), download.received);
  Result<std::string, std::string> trusted_comment = verify_minisign(settings.pubkey, release.signature, content);
  // The view points into the mapping, so this has to follow the verification. It comes before the
  // result is tested, so that both outcomes unmap.
  if (mapped != nullptr) ::munmap(mapped, download.received);
  if (!trusted_comment) return fail(trusted_comment.error());  // the unverified file goes with `package`
  const std::string version = signed_version(trusted_comment.value());
  // Compared as exact text: a package signed as 1.4.0 is refused for a release that the manifest
  // calls 1.5.0, though its signature verifies.
  if (version != release.version) {
    return fail("the signed version of the update (" + (version.empty() ? std::string("none") : version) +
                ") is not the release's version " + release.version);
  }
  return package;
}

}  // namespace tessaron::updater
