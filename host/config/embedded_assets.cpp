/*
 * Looks up compressed files in a static table, decompresses them on request and picks the file
 * that answers a path. A request goes through resolve_asset_request, which tries candidate keys
 * with find and has get decompress the first one present. Nothing decompressed is kept, so each
 * get does the work again. The lookup is a binary search and therefore depends on the table
 * staying sorted by key.
 */
#include "config/embedded_assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace tessaron {

std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  std::size_t available_in = size;
  const std::uint8_t* next_in = data;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  char buffer[65536];
  // One round hands over at most 65536 bytes, so 150000 decompressed bytes take at least three:
  // 65536, 65536 and 18928.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = sizeof buffer;
    auto* next_out = reinterpret_cast<std::uint8_t*>(buffer);
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(buffer, sizeof buffer - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // The whole input was offered at the start, so a decoder that still asks for more has a stream
  // that was cut short; that fails like a corrupt one.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

const EmbeddedAsset* AssetProvider::find(std::string_view key) const {
  const EmbeddedAsset* begin = table_.assets;
  const EmbeddedAsset* end = table_.assets + table_.asset_count;
  const EmbeddedAsset* it =
      std::lower_bound(begin, end, key, [](const EmbeddedAsset& a, std::string_view k) { return a.key < k; });
  // lower_bound gives the first key not less than the wanted one, which may be a different key or
  // the end of the table.
  if (it == end || it->key != key) return nullptr;
  return it;
}

std::optional<std::string> AssetProvider::get(std::string_view key) const {
  const EmbeddedAsset* asset = find(key);
  if (asset == nullptr) return std::nullopt;
  return brotli_decompress(asset->data, asset->size);
}

std::vector<std::pair<std::string_view, std::size_t>> AssetProvider::list() const {
  std::vector<std::pair<std::string_view, std::size_t>> out;
  out.reserve(table_.asset_count);
  for (std::size_t i = 0; i < table_.asset_count; ++i) out.emplace_back(table_.assets[i].key, table_.assets[i].size);
  return out;
}

std::vector<std::string_view> AssetProvider::script_hashes(std::string_view page_key) const {
  // Works on a copy, so the page's own hashes never enter the shared table.
  std::vector<std::string_view> out = table_.global_script_hashes;
  for (const PageScriptHashes& page : table_.page_script_hashes) {
    if (page.page_key == page_key) out.insert(out.end(), page.hashes.begin(), page.hashes.end());
  }
  return out;
}

std::string media_type_for(std::string_view key) {
  auto ends_with = [&](std::string_view suffix) {
    return key.size() >= suffix.size() && key.substr(key.size() - suffix.size()) == suffix;
  };
  if (ends_with(".html")) return "text/html";
  if (ends_with(".js")) return "text/javascript";
  if (ends_with(".css")) return "text/css";
  if (ends_with(".svg")) return "image/svg+xml";
  if (ends_with(".json")) return "application/json";
  return "application/octet-stream";
}

std::optional<AssetResponse> resolve_asset_request(const AssetProvider& provider, std::string_view path) {
  std::string base(path);
  if (!base.empty() && base.back() == '/') base.pop_back();
  // "/docs/" tries "/docs", "/docs.html", "/docs/index.html", then "/index.html". For "/" the base
  // is empty and the third candidate is already "/index.html".
  const std::string candidates[] = {base, base + ".html", base + "/index.html", "/index.html"};
  for (const std::string& key : candidates) {
    if (provider.find(key) == nullptr) continue;
    std::optional<std::string> body = provider.get(key);
    // A key that is present but does not decompress ends the search; going on would answer with
    // the index page and hide the damage.
    if (!body) return std::nullopt;
    AssetResponse response;
    response.key = key;
    response.body = std::move(*body);
    response.mime_type = media_type_for(key);
    response.is_page = key.size() >= 5 && key.substr(key.size() - 5) == ".html";
    return response;
  }
  return std::nullopt;
}

}  // namespace tessaron
