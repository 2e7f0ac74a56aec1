// A thin RAII layer over the SQLCipher C API. Every statement is fixed SQL text; values travel only as
// bound parameters. Failures are the engine's own description as text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace tessaron::db {

// The text of a failed call that asks for a row and gets none.
inline constexpr std::string_view kNoRowsText = "Query returned no rows";
inline constexpr int kBusyTimeoutMs = 5000;

// The engine's description of the last failure on a connection.
std::string sqlite_error_text(sqlite3* handle);

// Whether an open may create a missing file. Workspace connections create their database; verification
// connections must find the file they check.
enum class OpenMode { CreateIfMissing, MustExist };

// Bytes to bind as a blob (a view; the engine copies them).
struct BlobView {
  const void* data = nullptr;
  std::size_t size = 0;
};

class Statement;
class CachedStatement;

// The storage class of a column value in the current row.
enum class ColumnType { Integer, Real, Text, Blob, Null };

// One value of a statement's current row, looked up once: its storage class, and the text or integer it holds,
// read without the lookup of the column and the check of the statement that each column_* call repeats.
// Valid until the statement's next step or reset. The value is the engine's own (an "unprotected" value,
// which the engine leaves to the caller to guard): a connection is used by one thread at a time, in
// multi-thread mode under its owner's lock, so it is read as the column_* calls would read it.
class ColumnValue {
 public:
  explicit ColumnValue(sqlite3_value* value) : value_(value), type_(sqlite3_value_type(value)) {}

  ColumnType type() const {
    switch (type_) {
      case SQLITE_INTEGER: return ColumnType::Integer;
      case SQLITE_FLOAT: return ColumnType::Real;
      case SQLITE_TEXT: return ColumnType::Text;
      case SQLITE_BLOB: return ColumnType::Blob;
      default: return ColumnType::Null;
    }
  }
  // The text of a TEXT value where the statement holds it; none for any other class, or when the engine
  // could not give the text (out of memory).
  std::optional<std::string_view> text() const {
    if (type_ != SQLITE_TEXT) return std::nullopt;
    const unsigned char* text = sqlite3_value_text(value_);
    if (text == nullptr) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_value_bytes(value_)));
  }
  // The integer of an INTEGER value; none for any other class.
  std::optional<std::int64_t> integer() const {
    if (type_ != SQLITE_INTEGER) return std::nullopt;
    return sqlite3_value_int64(value_);
  }

 private:
  sqlite3_value* value_;
  int type_;
};

class Connection {
 public:
  // Read-write, URI names allowed, multi-thread mode (no mutex of the engine's own), extended result codes,
  // busy time-out of 5,000 ms. A path that is not valid UTF-8 or contains a NUL character is refused, and so is
  // a symbolic link or anything but a regular file at the path or at one of its companions' names
  // ("ombra_matter.db is a symbolic link", "ombra_matter.db-wal is not a regular file").
  static Result<Connection, std::string> open(const std::filesystem::path& path, OpenMode mode);

  Connection() = default;
  Connection(Connection&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)), cache_(std::move(other.cache_)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs one or more statements without parameters (fixed text only).
  Status<std::string> execute_batch(const char* sql);
  Status<std::string> execute_batch(const std::string& sql) { return execute_batch(sql.c_str()); }
  Result<Statement, std::string> prepare(std::string_view sql);
  // The statement of a fixed text, prepared on the connection's first use of that text and kept until the
  // connection closes; the lease hands it back reset, its bindings cleared. A text whose statement is
  // already leased gets a statement of its own for this lease.
  Result<CachedStatement, std::string> cached(std::string_view sql);
  Status<std::string> set_busy_timeout(int milliseconds);

  std::int64_t last_insert_rowid() const;
  int changes() const;
  bool is_open() const { return handle_ != nullptr; }
  sqlite3* handle() const { return handle_; }
  void close();

 private:
  struct StatementCache;
  explicit Connection(sqlite3* handle) : handle_(handle) {}
  sqlite3* handle_ = nullptr;
  struct CacheDeleter {
    void operator()(StatementCache* cache) const;
  };
  std::unique_ptr<StatementCache, CacheDeleter> cache_;
};

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1.
  Status<std::string> bind(int index, std::nullptr_t);
  Status<std::string> bind(int index, std::int64_t value);
  Status<std::string> bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Status<std::string> bind(int index, double value);
  Status<std::string> bind(int index, std::string_view text);
  Status<std::string> bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Status<std::string> bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Status<std::string> bind(int index, BlobView blob);
  // The text read where it stands, not copied: it must stay unchanged until the statement is reset or the
  // parameter bound again. For rows written many times a second, whose copies the engine would otherwise
  // allocate, wipe and free one by one.
  Status<std::string> bind_in_place(int index, std::string_view text);
  // A pointer for a virtual table of this process, under its type's name (a string that lives as long as the
  // process): the table reads it back with sqlite3_value_pointer, SQL sees NULL. What it points at must stay
  // unchanged until the statement is reset or the parameter bound again.
  Status<std::string> bind_pointer(int index, const void* pointer, const char* type);
  template <class T>
  Status<std::string> bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, nullptr);
  }
  // Binds the values to parameters 1, 2, ... in order; stops at the first failure.
  template <class... Values>
  Status<std::string> bind_all(const Values&... values) {
    Status<std::string> status = ok_unit();
    int index = 0;
    ((status.ok() ? (void)(status = bind(++index, values)) : (void)0), ...);
    return status;
  }

  // True when a row is ready, false when the statement has finished.
  Result<bool, std::string> step();
  // Runs the statement to its end, ignoring rows.
  Status<std::string> run();
  Status<std::string> reset();

  int parameter_count() const;
  int column_count() const;
  ColumnType column_type(int column) const;
  bool column_is_null(int column) const;
  std::int64_t column_int64(int column) const;
  double column_double(int column) const;
  std::string column_text(int column) const;
  // The column's text where the statement holds it: valid until the next step or reset.
  std::string_view column_text_view(int column) const;
  std::vector<std::uint8_t> column_blob(int column) const;
  // The column's value, looked up once (the column must be one of the row's).
  ColumnValue column(int column) const { return ColumnValue(sqlite3_column_value(stmt_, column)); }

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Status<std::string> check_bind(int rc);
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// A statement lent by Connection::cached; reset when the lease ends.
class CachedStatement {
 public:
  CachedStatement(CachedStatement&& other) noexcept
      : statement_(std::exchange(other.statement_, nullptr)),
        leased_(std::exchange(other.leased_, nullptr)),
        own_(std::move(other.own_)) {
    if (statement_ == &other.own_) statement_ = &own_;
  }
  CachedStatement& operator=(CachedStatement&&) = delete;
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;
  ~CachedStatement();

  Statement& operator*() { return *statement_; }
  Statement* operator->() { return statement_; }

 private:
  friend class Connection;
  CachedStatement(Statement* kept, bool* leased) : statement_(kept), leased_(leased) {}
  explicit CachedStatement(Statement own) : own_(std::move(own)) { statement_ = &own_; }
  Statement* statement_ = nullptr;
  bool* leased_ = nullptr;
  Statement own_;
};

// Steps the statement to its end and hands each row to the visitor. The first failure, of a step or of the
// visitor, ends the walk and is answered as it is.
Status<std::string> for_each_row(Statement& statement, const std::function<Status<std::string>(Statement&)>& visit);

// Runs the statement once, through the connection's statement cache: the number of rows it changed, or
// the database's failure.
template <class... Values>
Result<std::int64_t, std::string> changed_rows(Connection& connection, std::string_view sql, const Values&... values) {
  auto statement = connection.cached(sql);
  if (!statement) return fail(std::move(statement).error());
  if (auto bound = statement.value()->bind_all(values...); !bound) return fail(std::move(bound).error());
  if (auto ran = statement.value()->run(); !ran) return fail(std::move(ran).error());
  return static_cast<std::int64_t>(connection.changes());
}

// First column of the first row of a fixed query; no row fails with "Query returned no rows".
Result<std::string, std::string> query_text(Connection& connection, std::string_view sql);
Result<std::int64_t, std::string> query_int64(Connection& connection, std::string_view sql);

// A transaction that rolls back unless committed.
class Transaction {
 public:
  enum class Mode { Deferred, Immediate, Exclusive };
  // synced: the commit is on stable storage before it returns (synchronous FULL for this transaction, the
  // connection's own level again after it), for a commit that an effect outside the database follows.
  enum class Durability { connection, synced };
  static Result<Transaction, std::string> begin(Connection& connection, Mode mode = Mode::Deferred,
                                                Durability durability = Durability::connection);

  Transaction(Transaction&& other) noexcept
      : connection_(std::exchange(other.connection_, nullptr)), restored_level_(other.restored_level_) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  Status<std::string> commit();
  Status<std::string> rollback();

 private:
  Transaction(Connection& connection, std::int64_t restored_level)
      : connection_(&connection), restored_level_(restored_level) {}
  void restore_level(Connection& connection) const;
  Connection* connection_ = nullptr;
  std::int64_t restored_level_ = -1;  // the synchronous level to set again at the end; none when negative
};

}  // namespace tessaron::db
