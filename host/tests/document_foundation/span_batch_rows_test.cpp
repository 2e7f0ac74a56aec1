// The batch's spans as rows of extraction_span_rows: each span once, in order, with its ordinal from the
// first one given and its values as they stand; nothing without a batch bound; no schema object may name it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/sqlite.h"
#include "document_foundation/operations/span_batch_rows.h"

namespace tessaron {
namespace {

// Each call opens a private database that vanishes with its connection, so a test has to register
// the rows on it first.
db::Connection open_memory() {
  auto connection = db::Connection::open(":memory:", db::OpenMode::CreateIfMissing);
  EXPECT_TRUE(connection.ok());
  return std::move(connection).value();
}

// The missing paragraph is spelled "none" to tell it from an empty text.
constexpr std::string_view kRows =
    "SELECT ordinal, page, coalesce(paragraph, 'none'), text, start_offset, end_offset "
    "FROM extraction_span_rows(?1, ?2) ORDER BY ordinal";

// Binds the batch to ?1 and the first ordinal to ?2, and returns each row as its six columns
// joined by "|". With a null batch, ?1 stays unbound, which SQLite reads as NULL.
std::vector<std::string> rows_of(db::Connection& c, const std::vector<ExtractedSpan>* batch, std::int64_t first) {
  auto statement = c.prepare(kRows);
  EXPECT_TRUE(statement.ok()) << (statement.ok() ? "" : statement.error());
  if (!statement) return {};
  if (batch != nullptr) {
    EXPECT_TRUE(bind_span_batch(statement.value(), 1, *batch).ok());
  }
  EXPECT_TRUE(statement.value().bind(2, first).ok());
  std::vector<std::string> rows;
  auto read = db::for_each_row(statement.value(), [&](db::Statement& s) -> Status<std::string> {
    std::string row;
    for (int i = 0; i < 6; ++i) row += (i > 0 ? "|" : "") + s.column_text(i);
    rows.push_back(row);
    return ok_unit();
  });
  EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error());
  return rows;
}

TEST(SpanBatchRowsTest, EachSpanOnceInOrderWithItsOrdinalAndValues) {
  auto c = open_memory();
  ASSERT_TRUE(register_span_batch_rows(c).ok());
  ASSERT_TRUE(register_span_batch_rows(c).ok());  // a second time finds it there
  // The spans cover a character of more than one byte, a missing paragraph with a zero byte inside
  // the text, and an empty text. The explicit length 8 is needed because a plain literal would
  // stop at the zero byte.
  const std::vector<ExtractedSpan> batch = {
      {1, 1, "first ¶", 0, 8},
      {2, std::nullopt, std::string("with\0nul", 8), 8, 16},
      {3, 7, "", 16, 16},
  };
  // Ordinals count up from the given 40, so three spans get 40, 41 and 42. The second expected row
  // is 23 bytes long, its zero byte included.
  EXPECT_EQ(rows_of(c, &batch, 40),
            (std::vector<std::string>{"40|1|1|first ¶|0|8", std::string("41|2|none|with\0nul|8|16", 23),
                                      "42|3|7||16|16"}));
  const std::vector<ExtractedSpan> none;
  EXPECT_TRUE(rows_of(c, &none, 0).empty());
  EXPECT_TRUE(rows_of(c, nullptr, 0).empty());
}

// A pointer bound under another type, or a text, reads as no batch.
TEST(SpanBatchRowsTest, AValueThatIsNoBoundBatchReadsAsNone) {
  auto c = open_memory();
  ASSERT_TRUE(register_span_batch_rows(c).ok());
  auto statement = c.prepare("SELECT count(*) FROM extraction_span_rows(?1, 0)");
  ASSERT_TRUE(statement.ok());
  int other = 0;
  for (int round = 0; round < 2; ++round) {
    // SQLite refuses new bindings on a statement that has been stepped until it is reset, which
    // the second round depends on.
    ASSERT_TRUE(statement.value().reset().ok());
    // Round 0 binds a real pointer under a foreign type name; round 1 binds text that looks like
    // an address, which must not be taken for one.
    ASSERT_TRUE((round == 0 ? statement.value().bind_pointer(1, &other, "another.type")
                            : statement.value().bind(1, std::string_view("0x1234")))
                    .ok());
    // count(*) gives one row even over nothing, so a step without a row would be a failure and not
    // an empty batch.
    auto row = statement.value().step();
    ASSERT_TRUE(row.ok() && row.value());
    EXPECT_EQ(statement.value().column_int64(0), 0) << round;
  }
}

TEST(SpanBatchRowsTest, NoViewOrTriggerMayNameIt) {
  auto c = open_memory();
  ASSERT_TRUE(register_span_batch_rows(c).ok());
  // Creating the view and the trigger succeeds, since SQLite does not run their queries at that
  // point. The refusal comes on use: reading the view, or the insert that fires the trigger.
  ASSERT_TRUE(c.execute_batch("CREATE TABLE t (x); CREATE VIEW v AS SELECT text FROM extraction_span_rows(NULL, 0);"
                              "CREATE TRIGGER g AFTER INSERT ON t BEGIN "
                              "SELECT count(*) FROM extraction_span_rows(NULL, 0); END;")
                  .ok());
  EXPECT_FALSE(c.execute_batch("SELECT * FROM v").ok());
  EXPECT_FALSE(c.execute_batch("INSERT INTO t VALUES (1)").ok());
  // The rows can be used by calling the function in a query, but no table may be created from the
  // module.
  EXPECT_FALSE(c.execute_batch("CREATE VIRTUAL TABLE made USING extraction_span_rows").ok());
}

}  // namespace
}  // namespace tessaron
