// The web user interface's files, compressed at build time, with the script hashes that the page's
// content security policy lists.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaron {

struct EmbeddedAsset {
  std::string_view key;  // "/index.html", "/assets/index-CxHfE9AW.js"
  const unsigned char* data;  // one brotli stream
  std::size_t size;
};

struct PageScriptHashes {
  std::string_view page_key;
  std::vector<std::string_view> hashes;
};

// The static table; the generated source defines it. Entries are sorted by key, byte for byte.
struct AssetTable {
  const EmbeddedAsset* assets = nullptr;
  std::size_t asset_count = 0;
  std::vector<std::string_view> global_script_hashes;  // ordered by key without regard to case
  std::vector<PageScriptHashes> page_script_hashes;
};

AssetTable embedded_asset_table();

// The asset interface of the application context.
class AssetProvider {
 public:
  explicit AssetProvider(AssetTable table) : table_(std::move(table)) {}

  // The decompressed bytes of the asset, or nothing when the key is not in the table (exact match).
  std::optional<std::string> get(std::string_view key) const;
  const EmbeddedAsset* find(std::string_view key) const;
  // Every key with its stored (compressed) size.
  std::vector<std::pair<std::string_view, std::size_t>> list() const;
  // The global script hashes followed by the page's own.
  std::vector<std::string_view> script_hashes(std::string_view page_key) const;

 private:
  AssetTable table_;
};

// How a request of the main window for a path is answered.
struct AssetResponse {
  std::string key;   // the asset that answers
  std::string body;  // decompressed
  std::string mime_type;
  bool is_page = false;  // a page carries the content security policy
};

// The request order: drop one trailing "/", then the path, path + ".html", path + "/index.html",
// and finally "/index.html".
std::optional<AssetResponse> resolve_asset_request(const AssetProvider& provider, std::string_view path);

std::string media_type_for(std::string_view key);

// Brotli decompression of one stream; nothing when the stream is corrupt.
std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size);

}  // namespace tessaron
