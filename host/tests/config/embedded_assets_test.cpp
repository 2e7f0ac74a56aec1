/*
 * Follows the page's files from the embedded table through AssetProvider to the answer for a
 * request: lookup by key, Brotli decompression, media type, and the script hashes meant for the
 * content security policy. The expected hashes are computed again here from the decompressed
 * bytes, so table and files can't drift apart. Keys are taken from the provider's own list where a
 * test needs a real script.
 */
#include "config/embedded_assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "common/base64.h"
#include "common/sha256.h"

namespace tessaron {
namespace {

// The lambda takes unsigned char because tolower is undefined for negative values, which a plain
// char may hold for bytes above 0x7f.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Gives a hash in the form a policy source takes, single quotes included. A 32-byte digest becomes
// 44 Base64 characters; with "sha256-" and two quotes that makes the 53 characters checked below.
std::string script_hash(std::string_view bytes) {
  const Sha256Digest d = sha256(bytes);
  return "'sha256-" + base64_encode(d.data(), d.size()) + "'";
}

class EmbeddedAssetsTest : public ::testing::Test {
 protected:
  AssetProvider provider{embedded_asset_table()};

  // Finds the first script under /assets/, so that no test has to spell out a file name. The
  // result is empty if there is none, and the caller must assert on that.
  std::string module_key() const {
    for (const auto& [key, size] : provider.list()) {
      if (key.substr(0, 8) == "/assets/" && key.size() > 3 && key.substr(key.size() - 3) == ".js") {
        return std::string(key);
      }
    }
    return {};
  }
};

TEST_F(EmbeddedAssetsTest, RequestOrderFallsBackToThePage) {
  const std::string page = provider.get("/index.html").value();
  const std::string module = module_key();
  ASSERT_FALSE(module.empty());
  // Keys are matched with case, so the upper-case form of a real script path counts as unknown and
  // gets the page.
  std::string shouted = module;
  std::transform(shouted.begin(), shouted.end(), shouted.begin(), [](unsigned char c) { return std::toupper(c); });
  // A path that matches nothing is answered with the page, not with an error. A missing script
  // therefore arrives as text/html.
  for (const std::string& path : std::vector<std::string>{"/", "", "/index", "/index.html", "/index.html/", "/no/such/file.js", shouted}) {
    auto response = resolve_asset_request(provider, path);
    ASSERT_TRUE(response) << path;
    EXPECT_EQ(response->key, "/index.html") << path;
    EXPECT_EQ(response->body, page);
    EXPECT_TRUE(response->is_page);
    EXPECT_EQ(response->mime_type, "text/html");
  }
  auto js = resolve_asset_request(provider, module);
  ASSERT_TRUE(js);
  EXPECT_EQ(js->key, module);
  EXPECT_FALSE(js->is_page);
  EXPECT_EQ(js->mime_type, "text/javascript");
}

TEST_F(EmbeddedAssetsTest, MediaTypesByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},        {"/a/b.js", "text/javascript"}, {"/x.css", "text/css"},
      {"/favicon.svg", "image/svg+xml"},   {"/manifest.json", "application/json"},
  };
  // The type follows from the key's ending alone; /a/b.js needs no entry in the table.
  for (const auto& [key, type] : cases) EXPECT_EQ(media_type_for(key), type) << key;
}

TEST_F(EmbeddedAssetsTest, EveryScriptHashIsTheDigestOfItsUncompressedBytesInCaseInsensitiveKeyOrder) {
  const AssetTable table = embedded_asset_table();
  std::vector<std::string> keys;
  for (const auto& [key, size] : provider.list()) {
    // The length test comes first because key.size() - 3 would wrap around for a shorter key.
    if (key.size() > 3 && key.substr(key.size() - 3) == ".js") keys.emplace_back(key);
  }
  // The table lists its hashes by lower-cased key, so the keys must be sorted the same way before
  // the two lists are compared by index.
  std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
  ASSERT_EQ(table.global_script_hashes.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(table.global_script_hashes[i], script_hash(provider.get(keys[i]).value())) << keys[i];
    EXPECT_EQ(table.global_script_hashes[i].size(), 53u);
  }
}

TEST_F(EmbeddedAssetsTest, ThePageHashesItsOneInlineScript) {
  const std::string page = provider.get("/index.html").value();
  const std::size_t open = page.find("<script>");
  // The search for the end tag starts at the opening tag, so an earlier script's end tag can't be
  // taken. The 8 below is the length of "<script>"; the hash covers only the text between the
  // tags.
  const std::size_t close = page.find("</script>", open);
  ASSERT_NE(open, std::string::npos);
  const std::string inline_text = page.substr(open + 8, close - open - 8);
  const std::vector<std::string_view> hashes = provider.script_hashes("/index.html");
  ASSERT_FALSE(hashes.empty());
  // The page's own hash comes last, after the global ones. A key without inline scripts gets just
  // the global ones, as the next check shows.
  EXPECT_EQ(hashes.back(), script_hash(inline_text));
  EXPECT_EQ(provider.script_hashes("/other.html").size(), embedded_asset_table().global_script_hashes.size());
}

TEST_F(EmbeddedAssetsTest, StoredBytesAreBrotliStreams) {
  for (const auto& [key, size] : provider.list()) {
    const EmbeddedAsset* asset = provider.find(key);
    ASSERT_NE(asset, nullptr);
    EXPECT_TRUE(brotli_decompress(asset->data, asset->size).has_value()) << key;
  }
  // Lookup has no fallback of its own: a key in the wrong case yields nothing, and only
  // resolve_asset_request turns that into the page.
  EXPECT_FALSE(provider.get("/INDEX.HTML").has_value());
  const unsigned char garbage[] = {0xff, 0xfe, 0x01};
  EXPECT_FALSE(brotli_decompress(garbage, sizeof garbage).has_value());
}

}  // namespace
}  // namespace tessaron
