/*
 * Wraps the SQLite C interface in owning objects whose failures come back as text.
 * Connection::open checks the path and its companions before the engine touches them; the
 * connection then prepares statements, either fresh or on loan from its cache, which are bound,
 * stepped and read column by column. Transaction rolls back on destruction unless it was finished,
 * and can raise the synchronous level for its own duration. Failure texts taken from a handle pass
 * through sqlite_error_text, which also keeps a per-thread count of out-of-space failures. Loans
 * from the cache have to end before their connection closes.
 */
#include "db/sqlite.h"

#include <functional>
#include <string_view>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "common/unique_fd.h"
#include "common/utf8.h"
#include "common/workspace_files.h"
#include "db/full_disk_watch.h"
#include "db/locked_heap.h"

namespace tessaron::db {

namespace {

// What lies at a database name, or at one of its companions' names, must be a regular file of its own: the
// engine would follow a link to another file and block for ever on its first read of a FIFO. The look is
// taken without following a link and without waiting for a FIFO's writer; nothing at the name is no failure
// (the engine decides whether a missing file is created).
Status<std::string> refuse_special_file(const std::string& name) {
  const UniqueFd fd(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  const std::string shown = std::filesystem::path(name).filename().native();
  if (!fd.valid()) {
    if (errno == ELOOP) return fail(shown + " is a symbolic link");
    return ok_unit();  // missing or unreadable: the engine answers in its own words
  }
  struct stat info {};
  // A directory can be opened for reading too, so the type is checked on the descriptor and not
  // inferred from a successful open.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return fail(shown + " is not a regular file");
  return ok_unit();
}

// Only ever grows, and each thread has its own: two readings on the same thread tell whether a
// failure for lack of space came between them.
thread_local std::uint64_t space_failures = 0;

// The low byte of an extended code is its primary code. SQLITE_IOERR_WRITE, 778, gives 778 & 0xff
// = 10, which is SQLITE_IOERR and not SQLITE_FULL, so the system's error number then decides
// whether the disk was full.
void count_space_failure(sqlite3* handle) {
  if ((sqlite3_extended_errcode(handle) & 0xff) == SQLITE_FULL || is_out_of_space_error(sqlite3_system_errno(handle))) {
    ++space_failures;
  }
}

}  // namespace

// A null handle is what a failed open leaves when not even the connection could be allocated. The
// message is returned as a copy because the engine's own buffer is overwritten by later calls on
// the connection.
std::string sqlite_error_text(sqlite3* handle) {
  if (handle == nullptr) return sqlite3_errstr(SQLITE_NOMEM);
  count_space_failure(handle);
  return sqlite3_errmsg(handle);
}

std::uint64_t space_failures_on_this_thread() { return space_failures; }

Result<Connection, std::string> Connection::open(const std::filesystem::path& path, OpenMode mode) {
  std::string name = path.native();
  // The engine receives a C string, so a NUL inside the path would cut it short and open another
  // file.
  if (name.find('\0') != std::string::npos) return fail(std::string("path contains a NUL character"));
  if (!is_valid_utf8(name)) return fail(std::string("path is not valid UTF-8"));
  // URI names are allowed, so a plain relative file name that happens to begin with "file:" is written so
  // that the engine cannot read it as a URI.
  if (name.starts_with("file:")) name = "./" + name;
  // An in-memory database has no file and no companions to look at.
  if (name != ":memory:") {
    if (auto plain = refuse_special_file(name); !plain) return fail(plain.error());
    for (auto suffix : kCompanionSuffixes) {
      if (auto plain = refuse_special_file(name + std::string(suffix)); !plain) return fail(plain.error());
    }
  }

  initialize_engine();
  // NOMUTEX leaves out the engine's lock per connection, so two threads must not use one
  // connection, or its statements, at the same time.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (mode == OpenMode::CreateIfMissing) flags |= SQLITE_OPEN_CREATE;
  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &handle, flags, nullptr);
  // Takes ownership before the result is checked: a failed open usually still hands out a handle,
  // which has to be closed after its error text is read.
  Connection connection(handle);
  if (rc != SQLITE_OK) return fail(sqlite_error_text(handle));
  sqlite3_extended_result_codes(handle, 1);
  if (sqlite3_busy_timeout(handle, kBusyTimeoutMs) != SQLITE_OK) return fail(sqlite_error_text(handle));
  return connection;
}

// Prepared statements kept by their SQL text, each marked while on loan. Nothing is evicted before
// the connection closes, so it suits a limited set of fixed texts with bound values; SQL with
// values written into it would add an entry for each variant.
struct Connection::StatementCache {
  struct Entry {
    Statement statement;
    bool leased = false;
  };
  // Looked up by the text as it is passed, without a copy of it.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };
  // Nodes stay put, so leases may point into them.
  std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> entries;
};

// The cache moves as a pointer, so its entries keep their addresses and loans taken from the other
// connection stay valid. The connection held before is closed first, which ends its own cache.
Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

void Connection::CacheDeleter::operator()(StatementCache* cache) const { delete cache; }

Connection::~Connection() { close(); }

// Cached statements are finalized first, as they belong to the handle. A loan still out would be
// left pointing into the deleted cache. A second call finds both members empty and does nothing.
void Connection::close() {
  cache_.reset();
  // sqlite3_close_v2 defers the close until every statement of the connection is finalized.
  if (handle_ != nullptr) sqlite3_close_v2(std::exchange(handle_, nullptr));
}

// The first use of a text prepares and stores it; later uses borrow the stored statement. If that
// one is on loan, as when a loop over its rows runs the same SQL again, a separate statement is
// prepared, so the inner use cannot reset the outer one.
Result<CachedStatement, std::string> Connection::cached(std::string_view sql) {
  if (!cache_) cache_.reset(new StatementCache());
  auto found = cache_->entries.find(sql);
  if (found == cache_->entries.end()) {
    // A text that fails to prepare leaves no entry behind, so the next call tries it again.
    auto statement = prepare(sql);
    if (!statement) return fail(std::move(statement).error());
    found = cache_->entries.emplace(std::string(sql), StatementCache::Entry{std::move(statement).value()}).first;
  } else if (found->second.leased) {
    auto statement = prepare(sql);
    if (!statement) return fail(std::move(statement).error());
    return CachedStatement(std::move(statement).value());
  }
  found->second.leased = true;
  return CachedStatement(&found->second.statement, &found->second.leased);
}

// The reset comes before the entry is marked free: it ends a read that was stopped halfway and
// clears the bindings, so the next borrower inherits neither. A null leased_ means there is no
// entry to free.
CachedStatement::~CachedStatement() {
  if (statement_ == nullptr) return;
  (void)statement_->reset();
  if (leased_ != nullptr) *leased_ = false;
}

// Statements run in order up to the first failure, and the effects of earlier ones remain unless a
// surrounding transaction is rolled back. Result rows are discarded.
Status<std::string> Connection::execute_batch(const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(handle_, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return ok_unit();
  // Counted here because sqlite_error_text, which counts as well, is called only when the engine
  // gave no message.
  if (message != nullptr) count_space_failure(handle_);
  std::string text = message != nullptr ? message : sqlite_error_text(handle_);
  sqlite3_free(message);
  return fail(std::move(text));
}

Result<Statement, std::string> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) return fail(sqlite_error_text(handle_));
  // Empty text or a lone comment compiles successfully to no statement at all, and stepping that
  // would fail less clearly.
  if (stmt == nullptr) return fail(std::string("statement is empty"));
  // Owned from here on, so the early return below finalizes it.
  Statement statement(handle_, stmt);
  // One statement per call: a trailing statement would be silently dropped otherwise. Only white space,
  // semicolons and comments may follow.
  const char* end = sql.data() + sql.size();
  if (tail != nullptr && tail < end) {
    sqlite3_stmt* rest = nullptr;
    const int rest_rc = sqlite3_prepare_v2(handle_, tail, static_cast<int>(end - tail), &rest, nullptr);
    // For "SELECT 1; SELECT 2" the tail compiles to a second statement and the call fails. A tail
    // that does not compile counts as more text too.
    const bool more = rest != nullptr || rest_rc != SQLITE_OK;
    sqlite3_finalize(rest);
    if (more) return fail(std::string("Multiple statements provided"));
  }
  return statement;
}

// Replaces the wait set by open; zero or less turns waiting off, so a locked database fails at
// once.
Status<std::string> Connection::set_busy_timeout(int milliseconds) {
  if (sqlite3_busy_timeout(handle_, milliseconds) != SQLITE_OK) return fail(sqlite_error_text(handle_));
  return ok_unit();
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(handle_); }

// Counts rows of the last INSERT, UPDATE or DELETE, without those changed by triggers; other
// statements leave the number as it was.
int Connection::changes() const { return sqlite3_changes(handle_); }

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// Parameter indexes start at 1; one outside the statement's range arrives here as an error.
Status<std::string> Statement::check_bind(int rc) {
  if (rc == SQLITE_OK) return ok_unit();
  return fail(sqlite_error_text(db_));
}

Status<std::string> Statement::bind(int index, std::nullptr_t) { return check_bind(sqlite3_bind_null(stmt_, index)); }

Status<std::string> Statement::bind(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

Status<std::string> Statement::bind(int index, double value) {
  return check_bind(sqlite3_bind_double(stmt_, index, value));
}

// SQLITE_TRANSIENT makes the engine copy the text, so the view need only last for the call. A view
// with a null data pointer binds NULL, while "" binds an empty text.
Status<std::string> Statement::bind(int index, std::string_view text) {
  return check_bind(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

// No copy is made: the text must stay alive and unchanged until the parameter is bound again, or
// the statement is reset through reset() or destroyed.
Status<std::string> Statement::bind_in_place(int index, std::string_view text) {
  return check_bind(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8));
}

// The null destructor leaves ownership with the caller, so the object must outlive the binding.
// Plain SQL sees NULL; only a function that asks for the same type string gets the pointer.
Status<std::string> Statement::bind_pointer(int index, const void* pointer, const char* type) {
  return check_bind(sqlite3_bind_pointer(stmt_, index, const_cast<void*>(pointer), type, nullptr));
}

Status<std::string> Statement::bind(int index, BlobView blob) {
  // A zero-length blob is still a blob, not NULL.
  if (blob.size == 0) return check_bind(sqlite3_bind_zeroblob(stmt_, index, 0));
  return check_bind(sqlite3_bind_blob64(stmt_, index, blob.data, blob.size, SQLITE_TRANSIENT));
}

// True means a row is ready to read, false that the statement has finished. Stepping again after
// false starts it over.
Result<bool, std::string> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(sqlite_error_text(db_));
}

// Steps to the end even when rows come back, so a statement that returns rows is still carried out
// in full.
Status<std::string> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return fail(std::move(row).error());
    if (!row.value()) return ok_unit();
  }
}

// sqlite3_reset repeats the error of the last step, so a failure here need not be a new one; the
// statement is reset all the same.
Status<std::string> Statement::reset() {
  sqlite3_clear_bindings(stmt_);
  if (sqlite3_reset(stmt_) != SQLITE_OK) return fail(sqlite_error_text(db_));
  return ok_unit();
}

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

ColumnType Statement::column_type(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER: return ColumnType::Integer;
    case SQLITE_FLOAT: return ColumnType::Real;
    case SQLITE_TEXT: return ColumnType::Text;
    case SQLITE_BLOB: return ColumnType::Blob;
    default: return ColumnType::Null;
  }
}

bool Statement::column_is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

// NULL reads as 0 and text is converted, so column_is_null has to be asked where the difference
// matters.
std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::column_double(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::column_text(int column) const { return std::string(column_text_view(column)); }

// The text is fetched before its size because fetching may convert the value and change its
// length. The view lasts until the next step, reset or conversion of that column; NULL and empty
// text both give an empty view.
std::string_view Statement::column_text_view(int column) const {
  const auto* text = sqlite3_column_text(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  if (text == nullptr) return {};
  return std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

// The engine returns a null pointer for a zero-length blob as well, so NULL and an empty blob both
// give an empty vector.
std::vector<std::uint8_t> Statement::column_blob(int column) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  if (data == nullptr) return {};
  return std::vector<std::uint8_t>(data, data + size);
}

// A failing visit ends the loop with its own error and leaves the statement on the current row, so
// it must be reset before it is used again.
Status<std::string> for_each_row(Statement& statement, const std::function<Status<std::string>(Statement&)>& visit) {
  for (;;) {
    auto row = statement.step();
    if (!row) return fail(std::move(row).error());
    if (!row.value()) return ok_unit();
    if (auto visited = visit(statement); !visited) return visited;
  }
}

namespace {

// Reads only the first row. The statement is destroyed on return, so read must give an owned
// value, never a view into the row.
template <class Read>
auto query_first(Connection& connection, std::string_view sql, Read read)
    -> Result<decltype(read(std::declval<Statement&>())), std::string> {
  auto statement = connection.prepare(sql);
  if (!statement) return fail(std::move(statement).error());
  auto row = statement.value().step();
  if (!row) return fail(std::move(row).error());
  if (!row.value()) return fail(std::string(kNoRowsText));
  return read(statement.value());
}

}  // namespace

Result<std::string, std::string> query_text(Connection& connection, std::string_view sql) {
  return query_first(connection, sql, [](Statement& s) { return s.column_text(0); });
}

Result<std::int64_t, std::string> query_int64(Connection& connection, std::string_view sql) {
  return query_first(connection, sql, [](Statement& s) { return s.column_int64(0); });
}

Result<Transaction, std::string> Transaction::begin(Connection& connection, Mode mode, Durability durability) {
  const char* sql = mode == Mode::Immediate   ? "BEGIN IMMEDIATE"
                    : mode == Mode::Exclusive ? "BEGIN EXCLUSIVE"
                                              : "BEGIN DEFERRED";
  // The level cannot change inside a transaction: it is raised before the transaction begins.
  std::int64_t restored_level = -1;
  if (durability == Durability::synced) {
    auto level = query_int64(connection, "PRAGMA synchronous");
    if (!level) return fail(std::move(level).error());
    // Level 1 (NORMAL) is raised to FULL and remembered for later; 2 (FULL) and 3 (EXTRA) are
    // strong enough already, so restored_level stays -1 and nothing is put back.
    if (level.value() < 2) {
      if (auto raised = connection.execute_batch("PRAGMA synchronous = FULL"); !raised) {
        return fail(std::move(raised).error());
      }
      restored_level = level.value();
    }
  }
  auto begun = connection.execute_batch(sql);
  if (!begun) {
    Transaction(connection, restored_level).restore_level(connection);
    return fail(std::move(begun).error());
  }
  return Transaction(connection, restored_level);
}

Transaction::~Transaction() {
  if (connection_ != nullptr) (void)rollback();
}

// A negative level means none was raised. Callers end the transaction first, since the level
// cannot be changed while it is open.
void Transaction::restore_level(Connection& connection) const {
  if (restored_level_ < 0) return;
  (void)connection.execute_batch("PRAGMA synchronous = " + std::to_string(restored_level_));
}

Status<std::string> Transaction::commit() {
  // Gives up the connection first, so whatever COMMIT answers, the destructor does not roll back
  // again and a second call is refused.
  Connection* connection = std::exchange(connection_, nullptr);
  if (connection == nullptr) return fail(std::string("transaction is already finished"));
  auto committed = connection->execute_batch("COMMIT");
  if (!committed) {
    // A failed COMMIT can leave the transaction open; undo it so the connection stays usable.
    if (!sqlite3_get_autocommit(connection->handle())) (void)connection->execute_batch("ROLLBACK");
    restore_level(*connection);
    // The caller gets the COMMIT's error, not the ROLLBACK's. After a busy database the work is
    // undone and has to be run again from the start; repeating the commit is not possible.
    return committed;
  }
  restore_level(*connection);
  return ok_unit();
}

Status<std::string> Transaction::rollback() {
  Connection* connection = std::exchange(connection_, nullptr);
  if (connection == nullptr) return fail(std::string("transaction is already finished"));
  // The engine may already have rolled back on its own (for example after SQLITE_FULL).
  if (sqlite3_get_autocommit(connection->handle())) {
    restore_level(*connection);
    return ok_unit();
  }
  auto rolled_back = connection->execute_batch("ROLLBACK");
  restore_level(*connection);
  return rolled_back;
}

}  // namespace tessaron::db
