/*
 * Stores, removes and reports provider keys through a CredentialStore, and builds the attacher
 * that puts a stored key on outgoing requests. Each provider has one entry, named from a fixed
 * prefix and the provider's name, so storing, reading and removing reach the same place. The
 * attacher picks the provider from the request URL first and reads the store only when one
 * matches. Copies read back from the store are wiped after use.
 */
#include "secure_storage/provider_keys.h"

#include <strings.h>

#include <algorithm>

#include "config/http_scope.h"
#include "config/service_endpoints.h"
#include "config/service_origins.h"
#include "secure_storage/secret_wipe.h"

namespace tessaron {

namespace {

constexpr const char* kEntryPrefix = "copilot-provider-key:";

// HTTP header names ignore case, so "authorization" and "Authorization" count as one header.
bool same_header_name(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// A missing entry is a success without a value; only a failure to open or read is an error. The
// caller holds the returned key and has to wipe it.
Result<std::optional<std::string>, std::string> read_key(CredentialStore& store, ModelProvider provider) {
  const std::string entry = provider_key_entry_name(provider);
  if (auto opened = store.open_entry(entry); !opened) {
    return fail("Unable to access OS-protected key storage: " + opened.error());
  }
  auto read = store.read(entry);
  if (!read) return fail("Unable to read the provider key: " + read.error());
  return std::move(read).value();
}

void set_header(RequestHeaders& headers, const char* name, std::string value) {
  // Removing each match before adding one keeps a request from carrying both the page's value and
  // the stored key.
  headers.erase(std::remove_if(headers.begin(), headers.end(),
                               [name](const auto& header) { return same_header_name(header.first, name); }),
                headers.end());
  headers.emplace_back(name, std::move(value));
}

}  // namespace

const char* model_provider_name(ModelProvider provider) {
  switch (provider) {
    case ModelProvider::gemini:
      return "gemini";
    case ModelProvider::nvidia:
      return "nvidia";
    case ModelProvider::pinecone:
      return "pinecone";
  }
  return "";
}

std::optional<ModelProvider> model_provider_named(std::string_view name) {
  for (ModelProvider provider : kModelProviders) {
    if (name == model_provider_name(provider)) return provider;
  }
  return std::nullopt;
}

std::string provider_key_entry_name(ModelProvider provider) {
  return std::string(kEntryPrefix) + model_provider_name(provider);
}

Status<std::string> check_provider_key(std::string_view key) {
  // A space (0x20) passes; a line feed (0x0A), DEL (0x7F) and non-ASCII bytes fail. Refusing line
  // breaks also matters because the key later becomes a header value.
  const bool printable = std::all_of(key.begin(), key.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
  // all_of is true for an empty range, so an empty key needs its own test.
  if (key.empty() || key.size() > kProviderKeyLimit || !printable) {
    return fail("A provider key must be 1 to " + std::to_string(kProviderKeyLimit) + " printable ASCII characters");
  }
  return ok_unit();
}

Status<std::string> store_provider_key(CredentialStore& store, ModelProvider provider, const std::string& key) {
  if (auto checked = check_provider_key(key); !checked) return checked;
  const std::string entry = provider_key_entry_name(provider);
  if (auto opened = store.open_entry(entry); !opened) {
    return fail("Unable to access OS-protected key storage: " + opened.error());
  }
  if (auto written = store.write(entry, key); !written) {
    return fail("Unable to store the provider key: " + written.error());
  }
  // A successful write is not taken as proof. A failure from here on does not undo the write.
  auto read_back = store.read(entry);
  if (!read_back) return fail("Unable to verify the stored provider key: " + read_back.error());
  if (!read_back.value()) {
    return fail("Unable to verify the stored provider key: " + std::string(store_description::kNoEntry));
  }
  const bool same = *read_back.value() == key;
  // The comparison is already held in a bool, so the copy can be wiped before either return.
  wipe_secret(read_back.value());
  if (!same) return fail(std::string("OS-protected key storage failed read-after-write verification"));
  return ok_unit();
}

Status<std::string> clear_provider_key(CredentialStore& store, ModelProvider provider) {
  if (auto removed = store.remove(provider_key_entry_name(provider)); !removed) {
    return fail("Unable to remove the provider key: " + removed.error());
  }
  return ok_unit();
}

Result<Json, std::string> provider_key_flags(CredentialStore& store) {
  Json flags = Json::object();
  for (ModelProvider provider : kModelProviders) {
    auto key = read_key(store, provider);
    // One unreadable entry fails the whole answer instead of being reported as "no key".
    if (!key) return fail(std::move(key).error());
    flags[model_provider_name(provider)] = key.value().has_value();
    wipe_secret(key.value());
  }
  return flags;
}

std::optional<ModelProvider> provider_serving(std::string_view url) {
  const auto within = [url](const std::string& origin) { return url_matches_pattern(origin + "/*", url); };
  const ServiceOrigins& vendors = service_origins();
  if (within(vendors.generative_language)) return ModelProvider::gemini;
  if (within(vendors.inference)) return ModelProvider::nvidia;
  if (within(endpoints::kVectorControlOrigin) || within(vendors.statute_index) ||
      url_matches_pattern(std::string("https://*.") + endpoints::kVectorIndexDomain + "/*", url)) {
    return ModelProvider::pinecone;
  }
  return std::nullopt;
}

RequestCredentialAttacher provider_key_attacher(CredentialStore& store) {
  // The closure holds a reference, so the store must outlive the attacher.
  return [&store](const std::string& url, RequestHeaders& headers) {
    const std::optional<ModelProvider> provider = provider_serving(url);
    if (!provider) return;
    auto key = read_key(store, *provider);
    // The key is checked again because the entry may hold text that store_provider_key did not
    // write. When the key is absent, unreadable or malformed, the headers stay as they came,
    // including a value the page set.
    if (!key || !key.value() || !check_provider_key(*key.value())) {
      if (key) wipe_secret(key.value());
      return;
    }
    std::string& value = *key.value();
    switch (*provider) {
      case ModelProvider::gemini:
        set_header(headers, "x-goog-api-key", value);
        break;
      case ModelProvider::nvidia:
        set_header(headers, "Authorization", "Bearer " + value);
        break;
      case ModelProvider::pinecone:
        set_header(headers, "Api-Key", value);
        break;
    }
    // set_header took its own string, so wiping this one leaves the header intact.
    wipe_secret(value);
  };
}

}  // namespace tessaron
