// Typed reads of a column of the current row for the document reads: a column of another storage class
// than the one asked for fails with a text that names its position and class, the storage layer's
// conversion error that ends a listing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "common/result.h"
#include "db/sqlite.h"

namespace tessaron::document_reads {

// TEXT; anything else (NULL included) fails.
Result<std::string, std::string> text_column(const db::Statement& row, int column);
// NULL (none) or TEXT.
Result<std::optional<std::string>, std::string> optional_text_column(const db::Statement& row, int column);
// INTEGER; anything else fails.
Result<std::int64_t, std::string> integer_column(const db::Statement& row, int column);
// NULL (none) or INTEGER.
Result<std::optional<std::int64_t>, std::string> optional_integer_column(const db::Statement& row, int column);

// Moves a column read into `out` and answers true, or moves its error into `error` and answers false, so
// that the columns of a row read as one chain.
template <class T>
bool take(Result<T, std::string>&& read, T& out, std::string& error) {
  if (!read) {
    error = std::move(read).error();
    return false;
  }
  out = std::move(read).value();
  return true;
}

}  // namespace tessaron::document_reads
