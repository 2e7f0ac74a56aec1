/*
 * Lets SQL read a vector of extracted spans as a table, through a SQLite virtual table whose
 * callbacks index straight into the vector. The caller registers the module on a connection,
 * prepares a SELECT over it and binds the vector's address. The engine then plans through
 * best_index, opens a cursor, hands the two arguments to filter, and loops over eof, column and
 * next. The arguments arrive as values of the two hidden columns, so a plan without both is
 * refused.
 */
#include "document_foundation/operations/span_batch_rows.h"

#include <new>
#include <utility>

namespace tessaron {

namespace {

constexpr const char* kName = "extraction_span_rows";
// The type under which a batch is bound: a pointer of another type reads as none.
constexpr const char* kBatchType = "tessaron.extraction_span_batch";
// The module list belongs to the connection that runs the query, so no flag of its own has to be
// kept per connection.
constexpr std::string_view kKnown = "SELECT count(*) FROM pragma_module_list WHERE name = 'extraction_span_rows'";

// The engine passes columns by their position in the table declared in connect, so both must keep
// one order. The hidden pair stands in the order of the call's arguments.
enum Column { kOrdinal, kPage, kParagraph, kText, kStartOffset, kEndOffset, kBatch, kFirst };

using Batch = std::vector<ExtractedSpan>;

// One scan's place in a batch it does not own. A row's ordinal is first + row: with first 200 and
// row 3 it is 203.
struct Cursor {
  sqlite3_vtab_cursor base{};  // first: the engine sees the cursor as this
  const Batch* batch = nullptr;
  std::int64_t first = 0;
  std::size_t row = 0;
};

Cursor& cursor_of(sqlite3_vtab_cursor* base) { return *reinterpret_cast<Cursor*>(base); }

int connect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** table, char**) {
  const int declared = sqlite3_declare_vtab(
      db,
      "CREATE TABLE x(ordinal INTEGER, page INTEGER, paragraph INTEGER, text TEXT, start_offset INTEGER, "
      "end_offset INTEGER, batch HIDDEN, first HIDDEN)");
  if (declared != SQLITE_OK) return declared;
  // The engine accepts this setting only while the table is being connected or created.
  sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
  auto* made = new (std::nothrow) sqlite3_vtab{};
  if (made == nullptr) return SQLITE_NOMEM;
  *table = made;
  return SQLITE_OK;
}

int disconnect(sqlite3_vtab* table) {
  delete table;
  return SQLITE_OK;
}

// Only a plan that is given the batch and its first ordinal, each by equality, reads the table; its rows
// come in ordinal order.
int best_index(sqlite3_vtab*, sqlite3_index_info* info) {
  int batch = -1;
  int first = -1;
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& constraint = info->aConstraint[i];
    if (constraint.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
    if (constraint.iColumn == kBatch) {
      // An unusable equality belongs to a join order in which the value is not known yet. This
      // answer rejects that plan alone, and the planner tries others.
      if (!constraint.usable) return SQLITE_CONSTRAINT;
      batch = i;
    } else if (constraint.iColumn == kFirst) {
      if (!constraint.usable) return SQLITE_CONSTRAINT;
      first = i;
    }
  }
  if (batch < 0 || first < 0) return SQLITE_CONSTRAINT;
  // These numbers, counted from 1, set the order in which filter gets its values: the batch in
  // values[0], the first ordinal in values[1]. With omit the engine does not test the equalities
  // again; column answers NULL for both hidden columns, so a second test would drop the rows.
  info->aConstraintUsage[batch].argvIndex = 1;
  info->aConstraintUsage[batch].omit = 1;
  info->aConstraintUsage[first].argvIndex = 2;
  info->aConstraintUsage[first].omit = 1;
  info->estimatedCost = 1000;
  info->estimatedRows = 1000;
  // Rows already come in ascending ordinal, so the engine can skip its sort. Any other order is
  // left for it to sort.
  if (info->nOrderBy == 1 && info->aOrderBy[0].iColumn == kOrdinal && info->aOrderBy[0].desc == 0) {
    info->orderByConsumed = 1;
  }
  return SQLITE_OK;
}

int open_cursor(sqlite3_vtab*, sqlite3_vtab_cursor** cursor) {
  auto* made = new (std::nothrow) Cursor{};
  if (made == nullptr) return SQLITE_NOMEM;
  *cursor = &made->base;
  return SQLITE_OK;
}

int close_cursor(sqlite3_vtab_cursor* cursor) {
  delete &cursor_of(cursor);
  return SQLITE_OK;
}

// Starts a scan, or starts it again on the same cursor, so every field is set anew. A null batch
// makes eof true at once, which keeps column from being called without one.
int filter(sqlite3_vtab_cursor* base, int, const char*, int count, sqlite3_value** values) {
  Cursor& cursor = cursor_of(base);
  cursor.batch = count == 2 ? static_cast<const Batch*>(sqlite3_value_pointer(values[0], kBatchType)) : nullptr;
  cursor.first = count == 2 ? sqlite3_value_int64(values[1]) : 0;
  cursor.row = 0;
  return SQLITE_OK;
}

int next(sqlite3_vtab_cursor* base) {
  ++cursor_of(base).row;
  return SQLITE_OK;
}

int eof(sqlite3_vtab_cursor* base) {
  const Cursor& cursor = cursor_of(base);
  return cursor.batch == nullptr || cursor.row >= cursor.batch->size();
}

int column(sqlite3_vtab_cursor* base, sqlite3_context* context, int n) {
  const Cursor& cursor = cursor_of(base);
  const ExtractedSpan& span = (*cursor.batch)[cursor.row];
  switch (n) {
    case kOrdinal:
      sqlite3_result_int64(context, cursor.first + static_cast<std::int64_t>(cursor.row));
      break;
    case kPage:
      sqlite3_result_int64(context, span.page);
      break;
    case kParagraph:
      if (span.paragraph) {
        sqlite3_result_int64(context, *span.paragraph);
      } else {
        sqlite3_result_null(context);
      }
      break;
    case kText:
      // Read where it stands: the batch outlives the statement's run.
      sqlite3_result_text64(context, span.text.data(), span.text.size(), SQLITE_STATIC, SQLITE_UTF8);
      break;
    case kStartOffset:
      sqlite3_result_int64(context, span.start_offset);
      break;
    case kEndOffset:
      sqlite3_result_int64(context, span.end_offset);
      break;
    default:
      sqlite3_result_null(context);
      break;
  }
  return SQLITE_OK;
}

// The rowid equals the ordinal, so it is unique within a scan.
int rowid(sqlite3_vtab_cursor* base, sqlite3_int64* id) {
  const Cursor& cursor = cursor_of(base);
  *id = cursor.first + static_cast<sqlite3_int64>(cursor.row);
  return SQLITE_OK;
}

// Eponymous only (no xCreate): the table exists on each connection that knows the module, under its name.
sqlite3_module make_module() {
  sqlite3_module module{};
  module.xConnect = connect;
  module.xBestIndex = best_index;
  module.xDisconnect = disconnect;
  module.xOpen = open_cursor;
  module.xClose = close_cursor;
  module.xFilter = filter;
  module.xNext = next;
  module.xEof = eof;
  module.xColumn = column;
  module.xRowid = rowid;
  return module;
}

// SQLite keeps this address while the module is registered, so the struct must live as long as the
// program's connections.
const sqlite3_module kModule = make_module();

}  // namespace

Status<std::string> register_span_batch_rows(db::Connection& connection) {
  auto known = db::query_int64(connection, kKnown);
  if (!known) return fail(std::move(known).error());
  // Registering the same name again would replace the module, so a known one is left alone.
  if (known.value() > 0) return ok_unit();
  if (sqlite3_create_module_v2(connection.handle(), kName, &kModule, nullptr, nullptr) != SQLITE_OK) {
    return fail(db::sqlite_error_text(connection.handle()));
  }
  return ok_unit();
}

// Binds the address of the caller's vector, not a copy, so a temporary must not be passed.
Status<std::string> bind_span_batch(db::Statement& statement, int index, const std::vector<ExtractedSpan>& batch) {
  return statement.bind_pointer(index, &batch, kBatchType);
}

}  // namespace tessaron
