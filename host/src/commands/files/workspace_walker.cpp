/*
 * Starts the walk over a workspace folder and holds the rules its items are judged by. The root is
 * read, filtered and visited here as the item at depth 0; everything below it is left to
 * walk_below, which is called only when the root is a folder and visit has agreed to go on. The
 * overload that takes just a path opens the folder first and, if that fails, still reports the
 * root. The extension helper at the end lower-cases beyond ASCII through a UTF-8 locale.
 */
#include "commands/files/workspace_walker.h"

#include <fcntl.h>
#include <locale.h>

#include <algorithm>
#include <cwctype>
#include <string_view>

#include "commands/files/parallel_metadata.h"
#include "commands/files/walk_pipeline.h"
#include "common/utf8.h"
#include "workspace_access/beneath.h"

namespace tessaron {

namespace {

constexpr std::string_view kPrunedFolders[] = {
    "out",    "env",     "tmp",     "dist",    "venv",     ".env",      "build",       ".venv",        "cache",
    ".idea",  "target",  ".vscode", ".agents", ".gemini",  "coverage",  ".tessaron",   "__pycache__",  "node_modules",
    "graphify-out"};

// The comparison is exact and case-sensitive: "build" is pruned, "Build" is not.
bool is_pruned_folder_name(std::string_view name) {
  for (std::string_view pruned : kPrunedFolders) {
    if (pruned == name) return true;
  }
  return false;
}

// Trailing slashes are ignored: for "/a/b//" end moves from 6 to 4, the slash before it is at 2
// and the name is "b". For "/" nothing remains after the slash, so the path itself is the name.
std::string last_component(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const std::size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) return path.substr(0, end);
  const std::string name = path.substr(slash + 1, end - slash - 1);
  return name.empty() ? path : name;
}

// Created at the first call and kept until the program ends. It is zero where the system has no
// such locale, which callers must test for.
locale_t utf8_locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

// Picks the shortest form by the value's range. U+00E9 is below 0x800 and becomes the two bytes C3
// A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Needs exactly one complete, valid sequence, because nothing is checked here: the length alone
// decides how many bits the first byte gives.
char32_t decode_utf8(std::string_view sequence) {
  const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(sequence[i])); };
  switch (sequence.size()) {
    case 1: return byte(0);
    case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default: return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
  }
}

}  // namespace

// The folder names are tested for folders only, so a file called "build" is kept. is_dir must
// therefore be filled in before the call.
bool scan_entry_filter(const WalkItem& item) {
  const std::string& name = item.name;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") return false;
  if (item.is_dir && is_pruned_folder_name(name)) return false;
  return true;
}

void walk_workspace(int root_fd, const std::string& root, const std::function<bool(const WalkItem&)>& visit) {
  WalkItem item;
  item.path = root;
  item.name = last_component(root);
  item.depth = 0;
  read_item_metadata(root_fd, "", item);
  // A root whose metadata could not be read skips the filter, so that its error reaches visit.
  if (!item.error && !scan_entry_filter(item)) return;
  if (!visit(item)) return;
  if (item.is_dir) walk_below(root_fd, item, visit);
}

void walk_workspace(const std::string& root, const std::function<bool(const WalkItem&)>& visit) {
  auto folder = open_folder(root);
  // folder keeps the descriptor open until the walk has returned.
  if (folder) return walk_workspace(folder.value().get(), root, visit);
  WalkItem item;
  item.path = root;
  item.name = last_component(root);
  item.depth = 0;
  read_item_metadata(AT_FDCWD, root.c_str(), item);
  if (!item.error && !scan_entry_filter(item)) return;
  // A root that is a folder but could not be opened is visited twice: first as a normal item, then
  // as the error item below.
  if (!visit(item) || !item.is_dir) return;
  // A folder that could not be opened beneath the root of the file system: its listing failed.
  WalkItem failed;
  failed.path = root;
  failed.name = item.name;
  failed.error = true;
  visit(failed);
}

std::string lower_case_extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return "";
  std::string extension = utf8_lossy(std::string_view(name).substr(dot + 1));
  // Pure ASCII, the empty extension of "name." included, needs no decoding and no locale.
  if (std::all_of(extension.begin(), extension.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (char& c : extension) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
  }
  // Built as a new string because a lower-cased character can take a different number of bytes.
  std::string lowered;
  std::string_view rest = extension;
  while (!rest.empty()) {
    const std::size_t length = utf8_sequence_length(rest);
    const char32_t c = decode_utf8(rest.substr(0, length));
    const locale_t locale = utf8_locale();
    // Without the locale only ASCII letters change and other characters are copied as they are.
    append_utf8(lowered, locale != static_cast<locale_t>(0)
                             ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale))
                             : (c < 0x80 ? static_cast<char32_t>(std::tolower(static_cast<int>(c))) : c));
    rest.remove_prefix(length);
  }
  return lowered;
}

}  // namespace tessaron
