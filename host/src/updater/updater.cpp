#include "updater/updater.h"

#include <curl/curl.h>

#include <cctype>
#include <mutex>

#include "config/application_context.h"
#include "common/json_reader.h"
#include "updater/minisign.h"

namespace tessaron::updater {

namespace {

constexpr std::size_t kManifestLimit = 1 << 20;
constexpr std::size_t kPackageLimit = std::size_t(1) << 30;

struct Download {
  std::string bytes;
  std::size_t limit = 0;
  const DownloadProgress* progress = nullptr;
  bool started = false;
  CURL* easy = nullptr;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* raw) {
  auto& d = *static_cast<Download*>(raw);
  const std::size_t n = size * count;
  if (d.bytes.size() + n > d.limit) return 0;
  if (d.progress && !d.started) {
    d.started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(d.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (d.progress->started) d.progress->started(length > 0 ? static_cast<std::uint64_t>(length) : 0);
  }
  d.bytes.append(data, n);
  if (d.progress && d.progress->chunk) d.progress->chunk(n);
  return n;
}

Result<std::string, std::string> fetch(const std::string& url, std::size_t limit, const DownloadProgress* progress) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  Download download;
  download.limit = limit;
  download.progress = progress;
  download.easy = curl_easy_init();
  char error_text[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(download.easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(download.easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(download.easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(download.easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(download.easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(download.easy, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(download.easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(download.easy, CURLOPT_CONNECTTIMEOUT, 20L);
  curl_easy_setopt(download.easy, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(download.easy, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(download.easy, CURLOPT_WRITEDATA, &download);
  const CURLcode code = curl_easy_perform(download.easy);
  curl_easy_cleanup(download.easy);
  if (code != CURLE_OK) return fail(std::string(error_text[0] ? error_text : curl_easy_strerror(code)));
  return std::move(download.bytes);
}

bool digits(const std::string& text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return false;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// "YYYY-MM-DDTHH:MM:SS", an optional fraction, then "Z" or "+HH:MM"/"-HH:MM".
std::optional<std::string> rfc3339_problem(const std::string& t) {
  if (!digits(t, 0, 4) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2) || t[7] != '-' || !digits(t, 8, 2) ||
      (t[10] != 'T' && t[10] != 't' && t[10] != ' ') || !digits(t, 11, 2) || t[13] != ':' || !digits(t, 14, 2) ||
      t[16] != ':' || !digits(t, 17, 2)) {
    return "not an RFC 3339 date and time";
  }
  const int month = std::stoi(t.substr(5, 2)), day = std::stoi(t.substr(8, 2));
  const int hour = std::stoi(t.substr(11, 2)), minute = std::stoi(t.substr(14, 2)), second = std::stoi(t.substr(17, 2));
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return "a component is out of range";
  }
  std::size_t i = 19;
  if (i < t.size() && t[i] == '.') {
    const std::size_t start = ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    if (i == start) return "invalid fraction of a second";
  }
  if (i < t.size() && (t[i] == 'Z' || t[i] == 'z') && i + 1 == t.size()) return std::nullopt;
  if (i + 6 == t.size() && (t[i] == '+' || t[i] == '-') && digits(t, i + 1, 2) && t[i + 3] == ':' && digits(t, i + 4, 2)) {
    return std::nullopt;
  }
  return "invalid time zone offset";
}

std::string text_member(const Json& object, const char* key) {
  return object.contains(key) && object[key].is_string() ? object[key].get<std::string>() : std::string();
}

}  // namespace

UpdaterSettings read_updater_settings(const Json& settings, const std::string& current_version) {
  UpdaterSettings out;
  out.current_version = current_version;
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
  if (!release.version.empty() && release.version.front() == 'v') release.version.erase(0, 1);
  if (!parse_semantic_version(release.version)) return fail(invalid);
  release.notes = text_member(manifest, "notes");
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
  return release;
}

Result<std::optional<Release>, std::string> check_for_update(const UpdaterSettings& settings) {
  if (settings.endpoints.empty()) return fail(std::string("Updater does not have any endpoints set."));
  Result<std::string, std::string> body = fetch(settings.endpoints.front(), kManifestLimit, nullptr);
  if (!body) return fail(std::string("Could not fetch a valid release JSON from the remote"));
  Result<Json, std::string> manifest = read_json(body.value());
  if (!manifest) return fail(std::string("Could not fetch a valid release JSON from the remote"));
  Result<Release, std::string> release = read_release_manifest(manifest.value(), kPlatformKey);
  if (!release) return fail(release.error());
  const std::optional<SemanticVersion> published = parse_semantic_version(release.value().version);
  const std::optional<SemanticVersion> running = parse_semantic_version(settings.current_version);
  if (!published || !running || !(*published > *running)) return std::optional<Release>();
  return std::optional<Release>(std::move(release).value());
}

Result<std::string, std::string> download_verified(const UpdaterSettings& settings, const Release& release,
                                                   const DownloadProgress& progress) {
  Result<std::string, std::string> package = fetch(release.url, kPackageLimit, &progress);
  if (!package) return fail(package.error());
  if (Status<std::string> verified = verify_minisign(settings.pubkey, release.signature, package.value()); !verified) {
    return fail(verified.error());  // the unverified bytes are dropped here, never written anywhere
  }
  return std::move(package).value();
}

}  // namespace tessaron::updater
