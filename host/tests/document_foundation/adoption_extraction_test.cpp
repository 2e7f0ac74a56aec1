// An adopted "Report.PDF" is extracted as a PDF: its stored extension is lower case.
#include <gtest/gtest.h>

#include "document_foundation/operations/adoption.h"
#include "document_foundation/operations/extraction_jobs.h"
#include "support/document_samples.h"
#include "support/repository_workspace.h"

namespace tessaron {
namespace {

using repositories::testing::RepositoryWorkspace;
using repositories::testing::run_sql;

TEST(DocumentAdoptionTest, AnAdoptedReportPdfIsExtractedAsAPdf) {
  RepositoryWorkspace w;
  w.add_matter("matter:one");
  w.temp.make_file("workspace/inbox/Report.PDF", testing_support::sample_pdf());
  w.on_connection([&](db::Connection& c) {
    ASSERT_TRUE(run_sql(c, "INSERT INTO documents (id, matter_id, path, name, extension, size_bytes, fingerprint) "
                           "VALUES ('d', 'matter:one', 'inbox/Report.PDF', 'Report.PDF', 'PDF', 1, 'x')"));
    ASSERT_TRUE(run_sql(c, "INSERT INTO document_versions (id, document_id, version_number, path, name, extension, "
                           "size_bytes, fingerprint, mime_type) VALUES ('v', 'd', 1, 'inbox/Report.PDF', 'Report.PDF', "
                           "'PDF', 1, 'x', 'application/pdf')"));
    ASSERT_TRUE(run_sql(c, "UPDATE documents SET current_version_id = 'v' WHERE id = 'd'"));
    auto adopted = adopt_legacy_documents(w.folder, c);
    ASSERT_TRUE(adopted) << adopted.error();
    ASSERT_EQ(adopted.value().adopted, 1);
    auto job = run_extraction_job(w.folder, c);
    ASSERT_TRUE(job) << job.error();
    ASSERT_TRUE(job.value());
    EXPECT_EQ(job.value()->status, "completed");
  });
  // A page without text: an outcome of the PDF reader, not the refusal of an extension it does not know.
  EXPECT_EQ(w.text("SELECT extension || ' ' || mime_type || ' ' || extraction_state FROM document_versions"),
            "pdf application/pdf needs_ocr");
  const std::string reason = w.text("SELECT reason FROM document_review_queue");
  EXPECT_TRUE(reason == "scanned_or_image_pdf" || reason == "pdf_extraction_failed") << reason;
}

}  // namespace
}  // namespace tessaron
