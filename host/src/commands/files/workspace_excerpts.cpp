/*
 * Collects the beginnings of a few text files for a window. The command checks the rate limit and
 * the window's right to the folder, then runs the collection as a blocking task. The collection
 * opens the root once and uses that descriptor both for the walk and for reading each file beneath
 * it. Files that fail a test are skipped, and the walk ends at the first readable item after the
 * count or the byte budget is used up.
 */
#include "commands/files/workspace_excerpts.h"

#include <unistd.h>

#include <cerrno>
#include <exception>
#include <optional>

#include "commands/files/workspace_walker.h"
#include "common/sha256.h"
#include "common/utf8.h"
#include "common/white_space.h"
#include "workspace_access/beneath.h"
#include "workspace_access/file_operation_limiter.h"
#include "process/runtime.h"
#include "workspace_access/workspace_paths.h"
#include "workspace_security.h"

namespace tessaron {

namespace {

// What follows the last full stop decides, in either case: "notes.MD" passes and "notes.md.bak"
// does not.
bool is_excerpt_extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension == "md" || extension == "txt" || extension == "csv";
}

// The whole content of the regular file beneath the root, read without trusting the listed size: a file
// that has grown past the limit since it was listed is left out rather than read whole.
std::optional<std::string> read_bounded(int root_fd, const std::string& relative) {
  auto opened = open_file_beneath(root_fd, relative);
  if (!opened) return std::nullopt;
  const int fd = opened.value().get();
  std::string content;
  char buffer[65536];
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
    // Tested after each piece, so content never holds more than the limit plus one buffer,
    // 2,065,536 bytes.
    if (content.size() > kExcerptFileLimit) return std::nullopt;
  }
  return content;
}

// The longest beginning of valid UTF-8 text that is at most limit bytes and ends at a character boundary.
std::size_t cut_at_character_boundary(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  // text[cut] is the first byte left out. While it is a continuation byte (10xxxxxx), the cut lies
  // inside a character and moves back. With a limit of 4, "abc" followed by a three-byte character
  // is cut at 3.
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// Looks at each name on the path below the root, so a file with a plain name inside a hidden
// folder counts as hidden too.
bool has_hidden_component(const std::string& relative) {
  for (const std::string& name : path_components(relative).names) {
    if (name[0] == '.') return true;
  }
  return false;
}

}  // namespace

Json collect_workspace_excerpts(const std::string& root) {
  Json excerpts = Json::array();
  auto folder = open_folder(root);
  if (!folder) return excerpts;
  const int root_fd = folder.value().get();
  std::size_t total = 0;
  walk_workspace(root_fd, root, [&](const WalkItem& item) {
    if (item.error) return true;
    if (excerpts.size() >= kExcerptCount || total >= kExcerptBudget) return false;
    if (item.is_dir || item.is_link) return true;
    const std::string relative = path_below(item.path, root);
    if (has_hidden_component(relative)) return true;
    if (!is_excerpt_extension(item.name)) return true;
    if (!item.metadata_read || item.size > kExcerptFileLimit) return true;
    const std::optional<std::string> content = read_bounded(root_fd, relative);
    // The whole content must be valid UTF-8, not just the part shown; the cut below relies on
    // that.
    if (!content || !is_valid_utf8(*content)) return true;

    // The budget test above keeps this subtraction from wrapping. With 52,000 bytes used, the next
    // file gets at most 4,000 instead of 8,000.
    const std::size_t allowance = std::min(kExcerptBytes, kExcerptBudget - total);
    std::string text = content->substr(0, cut_at_character_boundary(*content, allowance));
    // A blank beginning is dropped before total grows, so it uses up neither the budget nor the
    // count.
    if (is_blank(text)) return true;
    const std::string shown_path = path_text(relative);
    const bool truncated = text.size() < content->size();
    total += text.size();
    Json excerpt = Json::object();
    excerpt["id"] = "workspace:" + shown_path;
    excerpt["title"] = path_text(item.name);
    excerpt["relativePath"] = shown_path;
    excerpt["text"] = std::move(text);
    excerpt["truncated"] = truncated;
    // The hash covers the whole file, so a change behind the cut alters it although the text stays
    // the same.
    excerpt["sourceHash"] = "sha256:" + sha256_hex(*content);
    excerpts.push_back(std::move(excerpt));
    return true;
  });
  return excerpts;
}

Result<Json, std::string> list_workspace_text_excerpts(NativeState& state, const std::string& window_label,
                                                       const std::string& workspace_path) {
  Status<std::string> charged = check_rate_limit(state, window_label);
  if (!charged) return fail(std::move(charged).error());
  auto root = authorize_workspace_path(*state.authorizations, window_label, workspace_path);
  if (!root) return fail(std::move(root).error());
  try {
    // The task gets its own copy of the path. An exception thrown in it becomes an error result in
    // the handler below.
    return runtime::run_blocking([folder = root.value()] { return collect_workspace_excerpts(folder); });
  } catch (const std::exception& e) {
    return fail(std::string("Excerpt task failed: ") + e.what());
  }
}

}  // namespace tessaron
