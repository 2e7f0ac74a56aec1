// Reading the trace that run_with_traced_calls (support/fault_injection.h) wrote, to check the order in
// which a database's log reaches stable storage and a file outside the database is made or removed.
#pragma once

#include <cstddef>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tessaron::testing_support {

// The calls whose order the checks below read.
inline constexpr const char* kSyncOrderCalls = "pwrite64,fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat";
inline constexpr std::size_t kNoLine = static_cast<std::size_t>(-1);

inline std::vector<std::string> trace_lines(const std::string& log) {
  std::vector<std::string> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The first line from `from` on that holds every one of the texts, or kNoLine.
inline std::size_t first_line_with(const std::vector<std::string>& lines, std::initializer_list<std::string_view> texts,
                                   std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    bool all = true;
    for (std::string_view text : texts) all = all && lines[i].find(text) != std::string::npos;
    if (all) return i;
  }
  return kNoLine;
}

// Whether the call on the line is `name` on a descriptor whose path ends in `path_end`.
inline bool is_call_on(const std::string& line, std::string_view name, std::string_view path_end) {
  const std::size_t open = line.find(std::string(name) + "(");
  if (open == std::string::npos || (open > 0 && line[open - 1] != ' ')) return false;
  const std::size_t close = line.find('>', open);
  return close != std::string::npos && close >= path_end.size() &&
         line.compare(close - path_end.size(), path_end.size(), path_end) == 0;
}

// Whether a database's log was written before the line, and its last write before the line is followed by a
// sync of the log before it.
inline bool log_written_and_synced_before(const std::vector<std::string>& lines, std::size_t line) {
  std::size_t last_write = kNoLine;
  for (std::size_t i = 0; i < line && i < lines.size(); ++i) {
    if (is_call_on(lines[i], "pwrite64", "-wal")) last_write = i;
  }
  if (last_write == kNoLine) return false;
  for (std::size_t i = last_write + 1; i < line; ++i) {
    if (is_call_on(lines[i], "fsync", "-wal") || is_call_on(lines[i], "fdatasync", "-wal")) return true;
  }
  return false;
}

}  // namespace tessaron::testing_support
