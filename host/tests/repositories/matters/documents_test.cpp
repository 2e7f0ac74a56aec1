/*
 * Checks attaching and removing documents through the commands, the writer beneath them that takes
 * carried over ids and times, and the rule that picks a file's extension. An attached document is
 * spread over documents, document_versions, sources and source_snapshots, so the tests join or
 * count the four together. Refusals by the commands are checked against a copy of the rows taken
 * first. The last test rebuilds one table later in the schema, to show that deletes do not lean on
 * the order in which SQLite follows the keys.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "repositories/matters/matter_workspace.h"
#include "repositories/matters/matters_internal.h"

namespace tessaron::repositories {
namespace {

using namespace testing;

TEST(DocumentExtension, ComesFromTheLastComponentOfTheNameWithItsCase) {
  // Both kinds of slash part the name, and a trailing slash or lone dot is passed over, so
  // a.doc/./ gives doc. A single leading dot makes no extension, as in .env, but ..b gives b.
  // Drive and share prefixes are not names: C:x.doc gives doc, while a bare server and share give
  // an empty text.
  const std::pair<const char*, const char*> cases[] = {
      {"Reply.final.PDF", "PDF"},
      {"exhibits/A-12.pdf", "pdf"},
      {"README", ""},
      {".env", ""},
      {"..b", "b"},
      {"notes.", ""},
      {"", ""},
      {"a\\b\\c.txt", "txt"},
      {"dir.x/", "x"},
      {"a.doc/./", "doc"},
      {"a.doc/..", ""},
      {"archive.tar.gz", "gz"},
      {"C:", ""},
      {"C:x.doc", "doc"},
      {"\\\\server\\share.x", ""},
      {"//server/share.x/a.rtf", "rtf"},
      {"\\\\?\\C:\\x.pdf", "pdf"},
      {"\\\\?\\UNC\\server\\share.x", ""},
  };
  for (const auto& [name, extension] : cases) EXPECT_EQ(matters::document_extension(name), extension) << name;
}

struct DocumentWorkspace : MatterWorkspace {
  DocumentWorkspace() {
    ok(matter_create("m-1"));
    ok(matter_create("m-2"));
  }
};

TEST(DocumentCommands, AttachWritesTheDocumentWithItsFirstVersionSourceAndSnapshot) {
  DocumentWorkspace w;
  // Path and name end differently: the stored extension must be DOCX, from the name, not pdf. The
  // blanks around the id are kept.
  DocumentInput d = document_input(" d 1 ", "files/Reply.pdf", "Reply.final.DOCX");
  d.needs_ocr = true;
  d.size_bytes = 0;
  const CommandReply reply = w.ok(document_attach("m-1", d));
  EXPECT_EQ(reply.event.event_type, "document.attached");
  EXPECT_EQ(reply.revision, 1);
  EXPECT_EQ(w.integer("SELECT count(*) FROM audit_events WHERE event_type = 'document.attached'"), 1);
  const Json& data = reply.data;
  EXPECT_EQ(data["id"], " d 1 ");
  EXPECT_EQ(data["kind"], "source");
  // With no content hash handed in, the fingerprint serves as one.
  EXPECT_EQ(data["contentHash"], "fp- d 1 ");
  // The joins give a row only if document, version, source and snapshot are linked up. The empty
  // field before {} is the publisher, and the closing 1 says that the reply's versionId is the
  // current version.
  EXPECT_EQ(w.text("SELECT d.matter_id || '|' || d.extension || '|' || d.size_bytes || '|' || d.needs_ocr || '|' || "
                   "d.kind || '|' || d.lifecycle_state || '|' || v.version_number || '|' || v.mime_type || '|' || "
                   "v.extension || '|' || v.lifecycle_state || '|' || v.extraction_state || '|' || "
                   "ifnull(v.source_hash, 'NULL') || '|' || s.title || '|' || s.canonical_locator || '|' || "
                   "s.publisher || '|' || ss.locator_json || '|' || (v.id = '" + data["versionId"].get<std::string>() +
                   "') FROM documents d JOIN document_versions v ON v.id = d.current_version_id JOIN sources s ON "
                   "s.document_id = d.id JOIN source_snapshots ss ON ss.source_id = s.id"),
            "m-1|DOCX|0|1|source|active|1|application/pdf|DOCX|active|pending|NULL|Reply.final.DOCX|files/Reply.pdf||"
            "{}|1");
}

TEST(DocumentCommands, AttachRefusesInThePartsOrder) {
  using Change = std::function<void(DocumentInput&)>;
  // An empty answer stands for acceptance. Length is counted in bytes before any trimming: 198
  // letters and three blanks make 201 and are refused, where 200 pass. Cases with two faults fix
  // the order, such as size before kind. A MIME type of 501 bytes is too large but one of 10,001
  // is invalid, so the wider limit is tested first.
  const struct {
    const char* name;
    Change change;
    std::string answer;
  } cases[] = {
      {"id of 200 bytes", [](auto& d) { d.id = std::string(200, 'i'); }, ""},
      {"id of 201 bytes by trailing spaces", [](auto& d) { d.id = std::string(198, 'i') + "   "; },
       validation("document.id is invalid")},
      {"id of U+3000 only", [](auto& d) { d.id = "\u3000"; }, validation("document.id is invalid")},
      {"id with a tab", [](auto& d) { d.id = "a\tb"; }, validation("document.id is invalid")},
      {"id with U+007F", [](auto& d) { d.id = "a\x7f"; }, validation("document.id is invalid")},
      {"id with U+0085", [](auto& d) { d.id = "a\u0085b"; }, validation("document.id is invalid")},
      {"id with U+00A0 inside", [](auto& d) { d.id = "a\u00a0b"; }, ""},
      {"id before path", [](auto& d) { d.id = "", d.path = ""; }, validation("document.id is invalid")},
      {"path of 10,001 bytes", [](auto& d) { d.path = std::string(10'001, 'p'); }, validation("document.path is invalid")},
      {"name blank", [](auto& d) { d.name = " \n"; }, validation("document.name is invalid")},
      {"name before fingerprint", [](auto& d) { d.name = std::string(1'001, 'n'), d.fingerprint = ""; },
       validation("document.name is too large")},
      {"fingerprint of 1,001 bytes", [](auto& d) { d.fingerprint = std::string(1'001, 'f'); },
       validation("document.fingerprint is too large")},
      {"mimeType of 501 bytes", [](auto& d) { d.mime_type = std::string(501, 'm'); },
       validation("document.mimeType is too large")},
      {"mimeType of 10,001 bytes", [](auto& d) { d.mime_type = std::string(10'001, 'm'); },
       validation("document.mimeType is invalid")},
      {"sizeBytes -1", [](auto& d) { d.size_bytes = -1; }, validation("document.sizeBytes is invalid")},
      {"sizeBytes before kind", [](auto& d) { d.size_bytes = -1, d.kind = "x"; },
       validation("document.sizeBytes is invalid")},
      {"kind in another case", [](auto& d) { d.kind = "Filing"; }, validation("document.kind is invalid")},
      {"kind with a blank", [](auto& d) { d.kind = "other "; }, validation("document.kind is invalid")},
      {"kind correspondence", [](auto& d) { d.kind = "correspondence"; }, ""},
  };
  DocumentWorkspace w;
  int n = 0;
  for (const auto& c : cases) {
    // A fresh id and path per case keep an accepted document from blocking later ones.
    const std::string suffix = std::to_string(++n);
    DocumentInput d = document_input("d-" + suffix, "p-" + suffix);
    c.change(d);
    const std::string expected = c.answer.empty() ? R"(ok)" : c.answer;
    // Copied inside the loop, since accepted cases add rows.
    const std::string rows = w.rows();
    auto reply = w.run(document_attach("m-1", d));
    EXPECT_EQ(reply.ok() ? "ok" : error_json(reply), expected) << c.name;
    if (reply.ok()) {
      EXPECT_NE(w.rows(), rows) << c.name;
    } else {
      EXPECT_EQ(w.rows(), rows) << c.name;
    }
  }
}

TEST(DocumentCommands, AttachOfATakenIdOrPathAnywhereIsThePersistenceError) {
  DocumentWorkspace w;
  w.ok(document_attach("m-2", document_input("d-1", "taken.pdf")));
  const std::string rows = w.rows();
  // Each try repeats just one value, first the path and then the id, so each is shown to be unique
  // by itself across matters.
  EXPECT_EQ(w.answer(document_attach("m-1", document_input("d-2", "taken.pdf"))), persistence());
  EXPECT_EQ(w.answer(document_attach("m-1", document_input("d-1", "free.pdf"))), persistence());
  EXPECT_EQ(w.rows(), rows);
}

TEST(DocumentCommands, TheWriterChecksAndStoresCarriedOverValues) {
  using Change = std::function<void(matters::PreservedDocumentValues&)>;
  // A case sets the carried over values it is about and leaves the rest unset. An empty version id
  // is refused, while an unset one passes. The taken snapshot id passes the checks and fails at
  // the insert, hence the persistence error.
  const struct {
    const char* name;
    std::string matter_id;
    Change change;
    std::string answer;
  } cases[] = {
      {"matterId", "m\t1", [](auto&) {}, validation("matterId is invalid")},
      {"versionId", "m-1", [](auto& p) { p.version_id = ""; }, validation("document.versionId is invalid")},
      {"sourceId", "m-1", [](auto& p) { p.source_id = std::string(201, 's'); }, validation("document.sourceId is invalid")},
      {"sourceSnapshotId", "m-1", [](auto& p) { p.source_snapshot_id = "\x01"; },
       validation("document.sourceSnapshotId is invalid")},
      {"contentHash blank", "m-1", [](auto& p) { p.content_hash = " "; }, validation("document.contentHash is invalid")},
      {"contentHash of 1,001 bytes", "m-1", [](auto& p) { p.content_hash = std::string(1'001, 'h'); },
       validation("document.contentHash is too large")},
      {"createdAt of 101 bytes", "m-1", [](auto& p) { p.created_at = std::string(101, '2'); },
       validation("document.createdAt is too large")},
      {"a taken snapshot id", "m-1", [](auto& p) { p.source_snapshot_id = "snapshot-taken"; }, persistence()},
      {"carried over", "m-1",
       [](auto& p) {
         p.version_id = "v-1", p.source_id = "s-1", p.source_snapshot_id = "ss-1", p.content_hash = "hash-1",
         p.created_at = "2019-05-06 07:08:09";
       },
       R"({"contentHash":"hash-1","fingerprint":"fp-d-x","id":"d-x","kind":"source","name":"Reply.final.PDF",)"
       R"("path":"p-x","sourceId":"s-1","sourceSnapshotId":"ss-1","versionId":"v-1"})"},
  };
  DocumentWorkspace w;
  w.ok(payload_with<DocumentAttach>([](auto& a) { a = document_attach("m-2", document_input("d-0", "p-0")); }));
  // Needs no WHERE, as the one document attached so far has the one snapshot.
  w.sql("UPDATE source_snapshots SET id = 'snapshot-taken'");
  for (const auto& c : cases) {
    matters::PreservedDocumentValues preserved;
    c.change(preserved);
    // Calls the writer directly on the connection, so the preserved values can be handed over as
    // an argument.
    w.on_connection([&](db::Connection& connection) {
      auto inserted = matters::insert_document_records(connection, c.matter_id, document_input("d-x", "p-x"), preserved);
      EXPECT_EQ(inserted.ok() ? inserted.value().dump() : repository_error_to_json(inserted.error()).dump(), c.answer)
          << c.name;
    });
    // Cases share the id d-x and the path p-x, so whatever one left is removed before the next.
    // The last one stays for the query after the loop.
    if (std::string(c.name) != "carried over") {
      w.sql("DELETE FROM documents WHERE id = 'd-x'");
    }
  }
  // One carried over time lands in four places: document, version, source and the snapshot's
  // captured_at.
  EXPECT_EQ(w.text("SELECT d.created_at || '|' || v.created_at || '|' || s.created_at || '|' || ss.captured_at || '|' "
                   "|| ss.content_hash FROM documents d JOIN document_versions v ON v.document_id = d.id JOIN sources "
                   "s ON s.document_id = d.id JOIN source_snapshots ss ON ss.source_id = s.id WHERE d.id = 'd-x'"),
            "2019-05-06 07:08:09|2019-05-06 07:08:09|2019-05-06 07:08:09|2019-05-06 07:08:09|hash-1");
}

// A document of m-1 with evidence, a citation and a chronology entry pointing at it and its snapshot.
void add_references(MatterWorkspace& w, const std::string& document_id) {
  // The evidence and citation inserts find the snapshot id through the document's source, so the
  // document must be attached first.
  w.sql("INSERT INTO evidence (id, matter_id, document_id, source_snapshot_id, description) SELECT 'e-1', 'm-1', '" +
        document_id + "', ss.id, 'Exhibit' FROM source_snapshots ss JOIN sources s ON s.id = ss.source_id WHERE "
        "s.document_id = '" + document_id + "';"
        "INSERT INTO citations (id, matter_id, document_id, source_snapshot_id, section, act) SELECT 'c-1', 'm-1', '" +
        document_id + "', ss.id, '1', 'Act' FROM source_snapshots ss JOIN sources s ON s.id = ss.source_id WHERE "
        "s.document_id = '" + document_id + "';"
        "INSERT INTO chronology (id, matter_id, document_id, event_date, event_description) VALUES ('ch-1', 'm-1', '" +
        document_id + "', '2026-01-01', 'Filed');");
}

// A cleared link makes the joined text NULL and so reads as a dash; the three counts at the end
// tell a cleared row from a deleted one.
std::string references(MatterWorkspace& w) {
  return w.text("SELECT ifnull((SELECT document_id || '/' || source_snapshot_id FROM evidence), '-') || '|' || "
                "ifnull((SELECT document_id || '/' || source_snapshot_id FROM citations), '-') || '|' || "
                "ifnull((SELECT document_id FROM chronology), '-') || '|' || "
                "(SELECT count(*) FROM evidence) || (SELECT count(*) FROM citations) || "
                "(SELECT count(*) FROM chronology)");
}

TEST(DocumentCommands, RemoveDeletesVersionSourceAndSnapshotAndClearsReferences) {
  DocumentWorkspace w;
  w.ok(document_attach("m-1", document_input("d-1", "one.pdf")));
  // A second document shows that the removal is limited to d-1: each of the four tables keeps one
  // row.
  w.ok(document_attach("m-1", document_input("d-2", "two.pdf")));
  add_references(w, "d-1");
  const CommandReply reply = w.ok(DocumentRemove{"d-1", "m-1"});
  EXPECT_EQ(reply.event.event_type, "document.removed");
  EXPECT_EQ(reply.data.dump(), R"({"id":"d-1"})");
  EXPECT_EQ(reply.revision, 3);
  // The evidence, citation and chronology rows live on, one each, with their links cleared.
  EXPECT_EQ(references(w), "-|-|-|111");
  EXPECT_EQ(w.text("SELECT (SELECT count(*) FROM documents) || (SELECT count(*) FROM document_versions) || "
                   "(SELECT count(*) FROM sources) || (SELECT count(*) FROM source_snapshots)"),
            "1111");
}

TEST(DocumentCommands, RemoveOfAnotherMattersDocumentIsNotFoundAndARestrictingRowKeepsIt) {
  DocumentWorkspace w;
  w.ok(document_attach("m-2", document_input("d-1", "one.pdf")));
  w.ok(document_attach("m-1", document_input("d-2", "two.pdf")));
  // The job points at the version of d-2, and its key keeps that version from being deleted.
  w.sql("INSERT INTO document_jobs (id, kind, document_version_id, status) "
        "SELECT 'job-1', 'extract', current_version_id, 'completed' FROM documents WHERE id = 'd-2'");
  const std::string rows = w.rows();
  // A document of m-2 looks absent from m-1, a blocked delete is a persistence error, and a blank
  // id fails validation.
  EXPECT_EQ(w.answer(DocumentRemove{"d-1", "m-1"}), not_found("document"));
  EXPECT_EQ(w.answer(DocumentRemove{"d-2", "m-1"}), persistence());
  EXPECT_EQ(w.answer(DocumentRemove{" ", "m-1"}), validation("id is invalid"));
  EXPECT_EQ(w.rows(), rows);
}

// document_versions made again after sources, as an older file may hold them: a document's delete then
// meets the versions' cascade into the snapshots' restricting key before the sources' cascade.
void recreate_versions_after_sources(MatterWorkspace& w) {
  std::string table;
  std::string others;
  // Takes the statements from sqlite_master, so the rebuilt table keeps the columns and keys of
  // the real one.
  w.on_connection([&](db::Connection& c) {
    table = db::query_text(c, "SELECT sql FROM sqlite_master WHERE name = 'document_versions'").value();
    // Indexes and triggers go down with the table, so their SQL is saved before the drop.
    // Automatic indexes have no SQL and come back with CREATE TABLE.
    others = db::query_text(c, "SELECT ifnull(group_concat(sql, ';'), '') FROM sqlite_master WHERE "
                               "tbl_name = 'document_versions' AND type IN ('index', 'trigger') AND sql IS NOT NULL")
                 .value();
  });
  table.replace(table.find("document_versions"), std::string("document_versions").size(), "document_versions_new");
  // Foreign keys are off so that dropping the old table does not set off its cascades. The legacy
  // setting keeps the rename from checking or rewriting other schema entries while no table is
  // called document_versions. Indexes and triggers come last, once the final name is in place.
  w.sql("PRAGMA foreign_keys = OFF;" + table +
        ";INSERT INTO document_versions_new SELECT * FROM document_versions;DROP TABLE document_versions;"
        "PRAGMA legacy_alter_table = ON;ALTER TABLE document_versions_new RENAME TO document_versions;"
        "PRAGMA legacy_alter_table = OFF;" + others + ";PRAGMA foreign_keys = ON;");
  // Confirms the new order, with sources now ahead of document_versions in the schema.
  EXPECT_LT(w.integer("SELECT rowid FROM sqlite_master WHERE name = 'sources'"),
            w.integer("SELECT rowid FROM sqlite_master WHERE name = 'document_versions'"));
}

TEST(DocumentCommands, RemoveAndMatterDeleteDoNotRestOnTheOrderOfTheTables) {
  DocumentWorkspace w;
  w.ok(document_attach("m-1", document_input("d-1", "one.pdf")));
  w.ok(document_attach("m-1", document_input("d-2", "two.pdf")));
  // Belongs to m-2 and must outlive both deletes, giving the four counts of 1 at the end.
  w.ok(document_attach("m-2", document_input("d-3", "three.pdf")));
  add_references(w, "d-1");
  recreate_versions_after_sources(w);
  w.on_connection([&](db::Connection& c) {
    // Shows that the rebuilt schema bites: a bare DELETE must fail. Rolling back to the savepoint
    // leaves d-2 for the matter's delete.
    ASSERT_TRUE(c.execute_batch("SAVEPOINT probe").ok());
    EXPECT_FALSE(c.execute_batch("DELETE FROM documents WHERE id = 'd-2'").ok()) << "the plain delete is refused";
    ASSERT_TRUE(c.execute_batch("ROLLBACK TO probe; RELEASE probe").ok());
  });
  // Succeeds on the schema that refused the bare delete, so the command cannot rest on the
  // document's cascades alone.
  w.ok(DocumentRemove{"d-1", "m-1"});
  EXPECT_EQ(references(w), "-|-|-|111");
  // Takes d-2 along with the matter, over the same keys.
  w.ok(MatterDelete{"m-1"});
  EXPECT_EQ(w.text("SELECT (SELECT count(*) FROM documents) || (SELECT count(*) FROM document_versions) || "
                   "(SELECT count(*) FROM sources) || (SELECT count(*) FROM source_snapshots)"),
            "1111");
}

}  // namespace
}  // namespace tessaron::repositories
