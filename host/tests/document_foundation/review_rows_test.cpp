/*
 * Runs the reader of review queue rows over a listing query and checks the JSON built from each
 * row and the error for a column of the wrong type. The listing helper prepares a statement, binds
 * the matter and calls the reader until it reports the end, so reading and conversion are tested
 * together. The reader takes columns by position, so a statement given to the helper must supply
 * the seven values in the order of kListing.
 */
#include "document_foundation/operations/review_rows.h"

#include <gtest/gtest.h>

#include <string>

#include "document_foundation/document_reads_fixture.h"

namespace tessaron {
namespace {

using document_reads_testing::ReadsWorkspace;

// The CASE sorts open entries ahead of all others; then the older comes first, and the version id
// settles equal times so that the order is stable.
constexpr const char* kListing =
    "SELECT q.document_version_id, d.id, d.name, q.reason, q.status, q.created_at, q.resolved_at "
    "FROM document_review_queue q JOIN document_versions v ON v.id = q.document_version_id "
    "JOIN documents d ON d.id = v.document_id WHERE d.matter_id = ?1 "
    "ORDER BY CASE q.status WHEN 'open' THEN 0 ELSE 1 END, q.created_at, q.document_version_id";

// Every entry of the matter through the reader, as JSON texts, or the reader's error.
std::string listing(ReadsWorkspace& w, const std::string& matter, const char* sql = kListing) {
  std::string answer;
  w.on_connection([&](db::Connection& c) {
    auto statement = c.prepare(sql);
    ASSERT_TRUE(statement.ok()) << statement.error();
    ASSERT_TRUE(statement.value().bind(1, matter).ok());
    for (;;) {
      // The reader steps the statement itself. It gives an error, a row, or an empty value once no
      // rows are left.
      auto row = read_document_review_row(statement.value());
      if (!row) {
        // The error replaces the text collected so far, so a failing listing shows no earlier
        // rows.
        answer = "error: " + row.error();
        return;
      }
      if (!row.value()) return;
      answer += document_review_entry_json(*row.value()).dump() + "\n";
    }
  });
  return answer;
}

// The ages are chosen so that sorting by time alone would fail: open v2 is the newest of m1 but
// must come first, followed by v3 of 08:00 and v1 of 09:00. v4 belongs to m2 and must stay out.
struct ReviewWorkspace : ReadsWorkspace {
  ReviewWorkspace() {
    add_matter("m1");
    add_matter("m2");
    add_document("m1", "d1", "Lease.pdf");
    add_document("m2", "d2", "Other.pdf");
    add_version("d1", "v1", 1, "h1");
    add_version("d1", "v2", 2, "h2");
    add_version("d1", "v3", 3, std::nullopt);
    add_version("d2", "v4", 1, "h4");
    sql("INSERT INTO document_review_queue (document_version_id, reason, status, created_at, resolved_at) VALUES "
        "('v1', 'needs_ocr', 'resolved', '2026-01-01 09:00:00', '2026-01-02 10:00:00'),"
        "('v2', 'extraction_failed', 'open', '2026-01-03 09:00:00', NULL),"
        "('v3', 'limited', 'dismissed', '2026-01-01 08:00:00', '2026-01-01 08:30:00'),"
        "('v4', 'needs_ocr', 'open', '2026-01-01 09:00:00', NULL)");
  }
};

TEST(DocumentReviewRowsTest, ReadsEachEntryInOrderWithItsMembers) {
  ReviewWorkspace w;
  EXPECT_EQ(listing(w, "m1"),
            R"({"documentVersionId":"v2","documentId":"d1","documentName":"Lease.pdf","reason":"extraction_failed",)"
            R"("status":"open","createdAt":"2026-01-03 09:00:00","resolvedAt":null})"
            "\n"
            R"({"documentVersionId":"v3","documentId":"d1","documentName":"Lease.pdf","reason":"limited",)"
            R"("status":"dismissed","createdAt":"2026-01-01 08:00:00","resolvedAt":"2026-01-01 08:30:00"})"
            "\n"
            R"({"documentVersionId":"v1","documentId":"d1","documentName":"Lease.pdf","reason":"needs_ocr",)"
            R"("status":"resolved","createdAt":"2026-01-01 09:00:00","resolvedAt":"2026-01-02 10:00:00"})"
            "\n");
  EXPECT_EQ(listing(w, "nobody"), "");
}

TEST(DocumentReviewRowsTest, AColumnOfAnotherTypeEndsTheListing) {
  ReviewWorkspace w;
  // A NULL where text is required, and a number where text or NULL is.
  EXPECT_EQ(listing(w, "m2", "SELECT 'v4', 'd2', NULL, 'r', 'open', 't', NULL WHERE ?1 IS NOT NULL"),
            "error: Column 2 holds NULL where TEXT was expected");
  EXPECT_EQ(listing(w, "m2", "SELECT 'v4', 'd2', 'n', 'r', 'open', 't', 5 WHERE ?1 IS NOT NULL"),
            "error: Column 6 holds INTEGER where TEXT or NULL was expected");
}

}  // namespace
}  // namespace tessaron
