// The legacy matter import through the repository's write door on a real SQLCipher workspace: the whole
// payload is checked in its order before anything is written, every list is written with the ids and times
// it carries, the draft history becomes one legal-draft artefact, and a refusal or a failed write names the
// list item it concerns while nothing of the import stays.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/json_reader.h"
#include "common/sha256.h"
#include "document_foundation/legacy_matter_file.h"
#include "document_foundation/operations/recovery.h"
#include "repositories/matters/matter_workspace.h"
#include "repositories/repository_commands.h"
#include "support/fault_injection.h"
#include "support/sync_order.h"

namespace tessaron::repositories {
namespace {

using namespace testing;

// Builds the command through the same JSON reader and deserializer a stored payload takes, so a
// fixture with a misspelt or missing member fails here with its text in the message. EXPECT is
// used because ASSERT cannot return from a function with a result. A payload of another command
// type makes std::get throw.
LegacyMatterImport decoded(std::string_view payload) {
  auto value = read_json(payload);
  EXPECT_TRUE(value.ok()) << payload;
  auto command = deserialize_repository_command(value.value());
  EXPECT_TRUE(command.ok()) << (command.ok() ? "" : command.error());
  return std::get<LegacyMatterImport>(command.value());
}

// A matter with two documents (the first with its ids, content hash and time carried over) and one or more
// records in every other list.
LegacyMatterImport full_import() {
  return decoded(R"({"type":"legacyMatterImport","id":"m-legacy","name":"Rao v Rao","clientName":"Rao",
    "court":"High Court","caseNumber":"CS 4/2020","category":"Civil","status":"Pending","outcome":"None",
    "createdAt":"2020-05-01 09:00:00",
    "documents":[
      {"id":"d-1","path":"evidence/plaint.pdf","name":"plaint.pdf","sizeBytes":2048,"fingerprint":"fp-1",
       "mimeType":"application/pdf","needsOcr":false,"versionId":"ver-1","sourceId":"src-1",
       "sourceSnapshotId":"snap-1","contentHash":"hash-1","createdAt":"2020-05-02 10:00:00"},
      {"id":"d-2","path":"evidence/photo.jpg","name":"photo.jpg","sizeBytes":10,"fingerprint":"fp-2",
       "mimeType":"image/jpeg","needsOcr":true,"kind":"other"}],
    "chronology":[{"id":"c-1","documentId":"d-1","date":"2020-05-03","event":"Plaint filed","sourceReference":"p. 1"},
                  {"id":"c-2","date":"2020-06-01","event":"Hearing","sourceReference":"matter.json"}],
    "citations":[{"id":"k-1","documentId":"d-1","sourceSnapshotId":"snap-1","section":"302","act":"IPC",
                  "status":"active","equivalent":"","changeNote":"","sourceReference":"p. 2"}],
    "deadlines":[{"id":"dl-1","label":"Reply","date":"2020-07-01","deadlineType":"filing","notified":true}],
    "researchNotes":[{"id":"n-1","content":"Read the order","citations":[],"source":"Manual Note"},
                     {"id":"n-2","content":"Second","citations":[{"b":1,"a":2}],"source":"Library",
                      "createdAt":"2020-05-04 00:00:00"}],
    "tasks":[{"id":"t-1","phase":"Pleadings","title":"Draft reply","description":"","status":"in-progress","isActive":true}],
    "draftHistory":[
      {"id":"v-1","title":"First","content":"<p>Hello  world</p>","contentFormat":"html","savedAt":"2020-05-05 00:00:00"},
      {"id":"v-2","title":"Second","content":"one\u00a0two\nthree","contentHash":"not-the-hash","savedAt":"2020-05-06 00:00:00",
       "metadata":{"z":1,"a":[2]},"createdBy":"lawyer-1"},
      {"id":"v-3","title":"Third","content":"","savedAt":"2020-05-07 00:00:00"}],
    "parties":[{"id":"p-1","name":"A. Rao","role":"Petitioner","contactInfo":""},
               {"id":"p-2","name":"B. Rao","role":"Respondent","contactInfo":"Delhi"}],
    "witnesses":[{"id":"w-1","name":"C","associatedPartyId":"p-1","testimonySummary":"Saw it","credibilityScore":5},
                 {"id":"w-2","name":"D","testimonySummary":""}],
    "evidence":[{"id":"e-1","documentId":"d-1","exhibitNumber":"P-1","description":"Plaint","admissibilityStatus":"marked"},
                {"id":"e-2","documentId":"d-2","exhibitNumber":"","description":"Photo","admissibilityStatus":"unmarked"}],
    "billingEntries":[{"id":"b-1","description":"Drafting","entryType":"Time","quantity":2,"rate":1500.5,
                       "totalAmount":3001,"entryDate":"2020-05-08","status":"Billed","createdAt":"2020-05-08 00:00:00"}],
    "invoices":[{"id":"i-1","invoiceNumber":"INV-1","issueDate":"2020-05-09","dueDate":"2020-06-09","taxRate":18,
                 "discount":0,"totalBilled":3541.18,"status":"Sent"}],
    "matterBrief":{"summary":"S","currentStatus":"C","activeRisks":["r"],"openQuestions":[],"researchSummary":"R",
                   "updatedAt":"2020-05-10 00:00:00"}})");
}

// Sets just the id and the name and leaves each other member at its default, so a test adds only
// the part it is about.
LegacyMatterImport empty_import(std::string id = "m-legacy") {
  LegacyMatterImport p;
  p.id = std::move(id);
  p.name = "Legacy";
  return p;
}

// Repeats one item and gives each copy its own id, prefix plus position: "t-" with 3 gives t-0,
// t-1 and t-2. Every other member stays equal, including those that must be unique in a list, such
// as an invoice number or a document path; some cases below rely on exactly that.
template <class Item>
std::vector<Item> copies(const Item& item, std::size_t count, const char* prefix) {
  std::vector<Item> items(count, item);
  for (std::size_t i = 0; i < count; ++i) items[i].id = prefix + std::to_string(i);
  return items;
}

// Copies d-2 rather than d-1, because d-1 carries fixed version, source and snapshot ids that
// would collide between copies. The paths are numbered as well, since two documents of one path
// are refused.
std::vector<LegacyDocumentInput> documents(std::size_t count) {
  auto items = copies(full_import().documents[1], count, "doc-");
  for (std::size_t i = 0; i < count; ++i) items[i].path = "docs/" + std::to_string(i) + ".pdf";
  return items;
}

// The validation error naming the list item.
std::string refused_at(const std::string& message, const char* list, std::size_t index, const std::string& id) {
  // Gives the text that answer() is compared with. It is built with the repository's own error
  // functions, so these comparisons pin the message, list, index and id; the literal JSON form is
  // pinned separately in ARefusalReachesThePageWithItsRecord.
  return repository_error_to_json(with_record(repository_validation_error(message), list, index, id)).dump();
}

// Sends the full payload once, then compares the reply and the stored rows column by column.
// Left-out optional members are checked too, because their defaults are part of what the import
// promises.
TEST(LegacyImport, WritesEveryListWithItsIdsAndTimesAndAnswersTheCounts) {
  MatterWorkspace w;
  // Read before the command, so that the reply can be compared with this value plus one: the whole
  // import counts as a single change of the workspace, however many rows it writes.
  const std::int64_t workspace = w.workspace_revision();
  const CommandReply reply = w.ok(full_import());
  EXPECT_EQ(reply.event.event_type, "matter.imported");
  EXPECT_EQ(reply.revision, workspace + 1);
  // A matter id that was not used before starts at revision 0. An id that was deleted earlier goes
  // on from its old revision instead, as ADeletedMatterImportedAgainContinuesItsRevision shows.
  EXPECT_EQ(w.revision_of("m-legacy"), 0);
  // group_concat would join several events with commas, so this equality also proves that there is
  // one audit event and not one per list or record.
  EXPECT_EQ(w.text("SELECT group_concat(event_type) FROM audit_events"), "matter.imported");

  // The documents are taken out and compared on their own, because d-2 gets a generated snapshot
  // id that no fixed text can contain. The rest of the reply is compared whole, so an added,
  // missing or renamed member fails the test.
  Json data = reply.data;
  const Json documents = data["documents"];
  data.erase("documents");
  // The hash covers the content exactly as given, with its tags and its double space.
  const std::string v1 = sha256_hex(std::string_view("<p>Hello  world</p>"));
  const std::string v2 = sha256_hex(std::string_view("one\u00a0two\nthree"));
  const std::string v3 = sha256_hex(std::string_view(""));
  // Word counts traced: "<p>Hello  world</p>" has 2, as the double space adds no empty word; v-2
  // has 3, because the no-break space and the line break both separate words; empty content has 0.
  // The payload names no draft artefact, so its id is the fixed prefix plus the matter id. Version
  // numbers follow the list order and the last entry, v-3, is the current version.
  EXPECT_EQ(data.dump(),
            R"({"billingEntryCount":1,"chronologyCount":2,"citationCount":1,"deadlineCount":1,)"
            R"("draftHistory":{"artefactId":"legacy-draft-artefact:m-legacy","currentVersionId":"v-3","versions":[)"
            R"({"contentHash":")" + v1 + R"(","id":"v-1","versionNumber":1,"wordCount":2},)"
            R"({"contentHash":")" + v2 + R"(","id":"v-2","versionNumber":2,"wordCount":3},)"
            R"({"contentHash":")" + v3 + R"(","id":"v-3","versionNumber":3,"wordCount":0}]},)"
            R"("evidenceCount":2,"id":"m-legacy","invoiceCount":1,"matterBriefImported":true,"partyCount":2,)"
            R"("researchNoteCount":2,"taskCount":1,"witnessCount":2})");
  ASSERT_EQ(documents.size(), 2u);
  // The ids and the content hash given for d-1 come back unchanged. Its payload has no kind, and
  // the reply shows the default, "source".
  EXPECT_EQ(documents[0].dump(),
            R"({"contentHash":"hash-1","fingerprint":"fp-1","id":"d-1","kind":"source","name":"plaint.pdf",)"
            R"("path":"evidence/plaint.pdf","sourceId":"src-1","sourceSnapshotId":"snap-1","versionId":"ver-1"})");
  // Only the prefix of a generated id can be foretold; rfind with position 0 tests that the text
  // starts with it. The full value is kept because the evidence row of d-2 must point to the same
  // snapshot.
  const std::string generated_snapshot = documents[1]["sourceSnapshotId"];
  EXPECT_EQ(generated_snapshot.rfind("source-snapshot:", 0), 0u);
  // Without a contentHash in the payload, the document's fingerprint is used in its place.
  EXPECT_EQ(documents[1]["contentHash"], "fp-2");

  // The payload has no update time for the matter, so updated_at equals the createdAt it gives.
  EXPECT_EQ(w.text("SELECT name || '|' || client_name || '|' || status || '|' || created_at || '|' || updated_at FROM matters"),
            "Rao v Rao|Rao|Pending|2020-05-01 09:00:00|2020-05-01 09:00:00");
  // The join shows that the version, source and snapshot of d-1 hang together under the ids given.
  // The ifnull is needed because in SQL a single NULL would turn the whole joined text into NULL.
  // The version stays unfinalized: the import records the file but does not confirm that it is
  // there.
  EXPECT_EQ(w.text("SELECT group_concat(v.id || ':' || v.created_at || ':' || ifnull(v.finalized_at, 'unfinalized') "
                   "|| ':' || s.id || ':' || ss.content_hash, ',') FROM document_versions v JOIN sources s "
                   "ON s.document_id = v.document_id JOIN source_snapshots ss ON ss.source_id = s.id WHERE v.id = 'ver-1'"),
            "ver-1:2020-05-02 10:00:00:unfinalized:src-1:hash-1");
  // Evidence in the payload names a document only; the import fills in that document's snapshot,
  // given for d-1 and generated for d-2. The inner ORDER BY gives group_concat a steady row order,
  // here and in the queries below.
  EXPECT_EQ(w.text("SELECT group_concat(id || ':' || source_snapshot_id, ',') FROM (SELECT * FROM evidence ORDER BY id)"),
            "e-1:snap-1,e-2:" + generated_snapshot);
  // w-2 has neither a party nor a score, and both must be stored as NULL, not as an empty text or
  // 0.
  EXPECT_EQ(w.text("SELECT group_concat(id || ':' || ifnull(associated_party_id, '-') || ':' || "
                   "ifnull(credibility_score, '-'), ',') FROM (SELECT * FROM witnesses ORDER BY id)"),
            "w-1:p-1:5,w-2:-:-");
  EXPECT_EQ(w.text("SELECT group_concat(id || ':' || ifnull(document_id, '-') || ':' || source_reference, ',') "
                   "FROM (SELECT * FROM chronology ORDER BY id)"),
            "c-1:d-1:p. 1,c-2:-:matter.json");
  EXPECT_EQ(w.text("SELECT document_id || ':' || source_snapshot_id || ':' || status FROM citations"), "d-1:snap-1:active");
  EXPECT_EQ(w.text("SELECT type || ':' || notified FROM deadlines"), "filing:1");
  // The stored JSON has its members sorted, so {"b":1,"a":2} is kept as {"a":2,"b":1}. n-1 gives
  // no time and must still get one, hence the test for NOT NULL instead of a value.
  EXPECT_EQ(w.text("SELECT group_concat(id || ':' || citations_json || ':' || (created_at IS NOT NULL), ',') "
                   "FROM (SELECT * FROM research_notes ORDER BY id)"),
            R"(n-1:[]:1,n-2:[{"a":2,"b":1}]:1)");
  EXPECT_EQ(w.text("SELECT created_at FROM research_notes WHERE id = 'n-2'"), "2020-05-04 00:00:00");
  EXPECT_EQ(w.text("SELECT status || ':' || is_active FROM tasks"), "in-progress:1");
  // The payload writes the quantity as 2, but it is stored as a floating-point number and SQLite
  // prints it as 2.0. The tax rate below turns from 18 into 18.0 in the same way.
  EXPECT_EQ(w.text("SELECT quantity || ':' || rate || ':' || status || ':' || created_at FROM billing_entries"),
            "2.0:1500.5:Billed:2020-05-08 00:00:00");
  EXPECT_EQ(w.text("SELECT invoice_number || ':' || tax_rate || ':' || (created_at IS NOT NULL) FROM invoices"),
            "INV-1:18.0:1");
  EXPECT_EQ(w.text("SELECT active_risks_json || open_questions_json || updated_at FROM matter_briefs"),
            R"(["r"][]2020-05-10 00:00:00)");
  // The artefact takes its title and update time from the last draft and its creation time from
  // the first, so its dates span the whole history: 5 May to 7 May.
  EXPECT_EQ(w.text("SELECT kind || '|' || title || '|' || created_at || '|' || updated_at || '|' || current_version_id "
                   "FROM artefacts"),
            "legal-draft|Third|2020-05-05 00:00:00|2020-05-07 00:00:00|v-3");
  // v-1 states its format, while v-2 and v-3 leave it out and become "text". Metadata left out is
  // stored as an empty object, given metadata with sorted members, and each version keeps its own
  // savedAt.
  EXPECT_EQ(w.text("SELECT group_concat(version_number || ':' || content_format || ':' || metadata_json || ':' || "
                   "ifnull(created_by, '-') || ':' || created_at, ',') FROM (SELECT * FROM artefact_versions "
                   "ORDER BY version_number)"),
            R"(1:html:{}:-:2020-05-05 00:00:00,2:text:{"a":[2],"z":1}:lawyer-1:2020-05-06 00:00:00,)"
            R"(3:text:{}:-:2020-05-07 00:00:00)");
}

// First a matter without lists, then two matters whose drafts carry no time at all, all three in
// one workspace.
TEST(LegacyImport, AnEmptyPayloadImportsTheMatterAloneAndDraftTimesFallBackToTheMatter) {
  MatterWorkspace w;
  auto empty = empty_import();
  // An artefact id without any draft must create nothing: the reply's draftHistory is null and the
  // artefacts table stays empty.
  empty.draft_artefact_id = "art-unused";
  EXPECT_EQ(w.answer(empty),
            R"({"billingEntryCount":0,"chronologyCount":0,"citationCount":0,"deadlineCount":0,"documents":[],)"
            R"("draftHistory":null,"evidenceCount":0,"id":"m-legacy","invoiceCount":0,"matterBriefImported":false,)"
            R"("partyCount":0,"researchNoteCount":0,"taskCount":0,"witnessCount":0})");
  EXPECT_EQ(w.integer("SELECT count(*) FROM artefacts"), 0);

  // Without any savedAt both times are the matter's creation time, or the current time without one.
  auto dated = empty_import("m-dated");
  dated.created_at = "2019-01-01 00:00:00";
  dated.draft_artefact_id = "art-dated";
  // Index 2 is v-3, the draft with empty content, and the copies get the ids dv-0 and dv-1. The
  // undated matter uses another prefix, so the two histories share no version id in this
  // workspace.
  dated.draft_history = copies(full_import().draft_history[2], 2, "dv-");
  for (auto& draft : dated.draft_history) draft.saved_at.reset();
  auto undated = empty_import("m-undated");
  undated.draft_history = copies(full_import().draft_history[2], 1, "uv-");
  undated.draft_history[0].saved_at.reset();
  w.ok(dated);
  w.ok(undated);
  EXPECT_EQ(w.text("SELECT created_at || '|' || updated_at FROM artefacts WHERE id = 'art-dated'"),
            "2019-01-01 00:00:00|2019-01-01 00:00:00");
  // The fallback is the clock, so no fixed text can be expected. julianday counts in days, which
  // means the stored time may lie up to one day back; both times must also be equal to each other.
  EXPECT_EQ(w.integer("SELECT count(*) FROM artefacts WHERE id = 'legacy-draft-artefact:m-undated' AND "
                      "created_at = updated_at AND julianday('now') - julianday(created_at) < 1"),
            1);
}

// Each case changes the full payload; the first failing check in the order of the import is the answer,
// naming its list item when it is one.
TEST(LegacyImport, RefusesInTheOrderOfItsChecksNamingTheRecordAndWritesNothing) {
  using Change = std::function<void(LegacyMatterImport&)>;
  const std::string none;
  // Where a case breaks two things at once, the answer shows which check comes first. With 2,001
  // invoices and 2,001 parties the parties are named, so their limit is checked earlier; a section
  // of 10,001 spaces is both blank and too long and is reported as too large; a repeated invoice
  // number with a discount of -1 fails on the amount. Moving a check in the import can therefore
  // change these answers even if the same payloads are still refused.
  const struct {
    const char* name;
    // Edits a fresh full payload in place. Cases with several edits join them with the comma
    // operator, so each lambda stays one expression.
    Change change;
    // validation() is for refusals that concern the matter, a whole list, the brief or the draft
    // artefact; refused_at() is for one item and gives its zero-based position and its id, as the
    // payload has it after the change. An item whose own id is bad is still named by that id, as
    // the party id of 201 bytes shows.
    std::string answer;
  } cases[] = {
      {"a blank id before a list that is too long",
       [](auto& p) { p.id = " ", p.chronology = copies(p.chronology[0], 2'001, "c-"); }, validation("id is invalid")},
      {"name", [](auto& p) { p.name = ""; }, validation("name is invalid")},
      {"501 documents", [](auto& p) { p.documents = documents(501); }, validation("documents has too many items")},
      {"2,001 chronology entries", [](auto& p) { p.chronology = copies(p.chronology[1], 2'001, "c-"); },
       validation("chronology has too many items")},
      {"2,001 invoices after 2,001 parties",
       [](auto& p) { p.invoices = copies(p.invoices[0], 2'001, "i-"), p.parties = copies(p.parties[0], 2'001, "p-"); },
       validation("parties has too many items")},
      {"a party id of 201 bytes", [](auto& p) { p.parties[1].id = std::string(201, 'p'); },
       refused_at("parties.id is invalid", "parties", 1, std::string(201, 'p'))},
      {"two parties of one id", [](auto& p) { p.parties[1].id = "p-1"; },
       refused_at("parties ids must be unique", "parties", 1, "p-1")},
      {"a role in lower case", [](auto& p) { p.parties[0].role = "petitioner"; },
       refused_at("party.role is invalid", "parties", 0, "p-1")},
      {"contact details of 100,001 bytes", [](auto& p) { p.parties[0].contact_info = std::string(100'001, 'c'); },
       refused_at("party.contactInfo is too large", "parties", 0, "p-1")},
      {"a party before a witness", [](auto& p) { p.parties[1].name = " ", p.witnesses[0].credibility_score = 0; },
       refused_at("party.name is invalid", "parties", 1, "p-2")},
      {"a witness of an unknown party", [](auto& p) { p.witnesses[1].associated_party_id = "p-9"; },
       refused_at("witness associatedPartyId is not in imported parties", "witnesses", 1, "w-2")},
      {"a score of 0", [](auto& p) { p.witnesses[0].credibility_score = 0; },
       refused_at("witness credibilityScore is invalid", "witnesses", 0, "w-1")},
      {"a score of 6 before the matter's status", [](auto& p) { p.witnesses[1].credibility_score = 6, p.status = "open"; },
       refused_at("witness credibilityScore is invalid", "witnesses", 1, "w-2")},
      {"evidence status", [](auto& p) { p.evidence[1].admissibility_status = "Marked"; },
       refused_at("evidence admissibilityStatus is invalid", "evidence", 1, "e-2")},
      {"a negative rate", [](auto& p) { p.billing_entries[0].rate = -1; },
       refused_at("numeric values must be finite and nonnegative", "billingEntries", 0, "b-1")},
      {"an infinite quantity", [](auto& p) { p.billing_entries[0].quantity = std::numeric_limits<double>::infinity(); },
       refused_at("numeric values must be finite and nonnegative", "billingEntries", 0, "b-1")},
      {"an entry type", [](auto& p) { p.billing_entries[0].entry_type = "Hourly"; },
       refused_at("billing entry type or status is invalid", "billingEntries", 0, "b-1")},
      {"an entry date of 101 bytes", [](auto& p) { p.billing_entries[0].entry_date = std::string(101, '1'); },
       refused_at("billingEntry.entryDate is too large", "billingEntries", 0, "b-1")},
      {"invoice ids before their numbers",
       [](auto& p) { p.invoices = copies(p.invoices[0], 2, "i-"), p.invoices[1].id = "i-0"; },
       refused_at("invoices ids must be unique", "invoices", 1, "i-0")},
      {"a repeated invoice number after the amounts",
       [](auto& p) { p.invoices = copies(p.invoices[0], 2, "i-"), p.invoices[1].discount = -1; },
       refused_at("numeric values must be finite and nonnegative", "invoices", 1, "i-1")},
      {"a repeated invoice number", [](auto& p) { p.invoices = copies(p.invoices[0], 2, "i-"); },
       refused_at("invoice numbers must be unique", "invoices", 1, "i-1")},
      {"brief risks as an object", [](auto& p) { p.matter_brief->active_risks = Json::object(); },
       validation("matter brief risks and questions must be arrays")},
      {"a brief before the documents",
       [](auto& p) { p.matter_brief->summary = std::string(100'001, 's'), p.documents[0].size_bytes = -1; },
       validation("matterBrief.summary is too large")},
      {"a document's size", [](auto& p) { p.documents[1].size_bytes = -1; },
       refused_at("document.sizeBytes is invalid", "documents", 1, "d-2")},
      {"a repeated document path", [](auto& p) { p.documents[1].path = p.documents[0].path; },
       refused_at("document ids and paths must be unique", "documents", 1, "d-2")},
      {"a repeated snapshot id", [](auto& p) { p.documents[1].source_snapshot_id = "snap-1"; },
       refused_at("source snapshot ids must be unique", "documents", 1, "d-2")},
      {"a kept version id with a control character", [](auto& p) { p.documents[1].version_id = "ver\n2"; },
       refused_at("document.versionId is invalid", "documents", 1, "d-2")},
      {"evidence of no document, after the documents",
       [](auto& p) { p.evidence[0].document_id = "d-9"; },
       refused_at("evidence documentId is not in imported documents", "evidence", 0, "e-1")},
      {"a document fails before evidence of no document",
       [](auto& p) { p.evidence[0].document_id = "d-9", p.documents[0].kind = "exhibit"; },
       refused_at("document.kind is invalid", "documents", 0, "d-1")},
      {"a blank source reference", [](auto& p) { p.chronology[1].source_reference = "  "; },
       refused_at("chronology.sourceReference is invalid", "chronology", 1, "c-2")},
      {"chronology of no document", [](auto& p) { p.chronology[1].document_id = "d-9"; },
       refused_at("documentId is not in imported documents", "chronology", 1, "c-2")},
      {"a generated snapshot id", [](auto& p) { p.citations[0].source_snapshot_id = "source-snapshot:x"; },
       refused_at("citation sourceSnapshotId is not in imported documents", "citations", 0, "k-1")},
      {"a section too large before blank", [](auto& p) { p.citations[0].section = std::string(10'001, ' '); },
       refused_at("citation.section is too large", "citations", 0, "k-1")},
      {"a deadline type", [](auto& p) { p.deadlines[0].deadline_type = "court"; },
       refused_at("deadline.type is invalid", "deadlines", 0, "dl-1")},
      {"a note of 10,001 bytes", [](auto& p) { p.research_notes[1].content = std::string(10'001, 'n'); },
       refused_at("researchNote.content is invalid", "researchNotes", 1, "n-2")},
      {"note citations as an object", [](auto& p) { p.research_notes[0].citations = Json::object(); },
       refused_at("researchNote.citations must be an array", "researchNotes", 0, "n-1")},
      {"501 tasks pass the list limit and fail the workflow's",
       [](auto& p) { p.tasks = copies(p.tasks[0], 501, "t-"); }, validation("workflow has too many tasks")},
      {"a task status", [](auto& p) { p.tasks = copies(p.tasks[0], 3, "t-"), p.tasks[2].status = "done"; },
       refused_at("status is invalid", "tasks", 2, "t-2")},
      {"a draft artefact id", [](auto& p) { p.draft_artefact_id = ""; }, validation("draftArtefactId is invalid")},
      {"a null metadata", [](auto& p) { p.draft_history[1].metadata = nullptr; },
       refused_at("draft.metadata must be an object", "draftHistory", 1, "v-2")},
      {"content of 1,500,001 bytes", [](auto& p) { p.draft_history[0].content = std::string(1'500'001, 'x'); },
       refused_at("draft.content is too large", "draftHistory", 0, "v-1")},
      {"a content format", [](auto& p) { p.draft_history[2].content_format = "markdown"; },
       refused_at("draft.contentFormat is invalid", "draftHistory", 2, "v-3")},
      {"a given content hash of 1,001 bytes", [](auto& p) { p.draft_history[2].content_hash = std::string(1'001, 'h'); },
       refused_at("draft.contentHash is too large", "draftHistory", 2, "v-3")},
      {"the matter's status, once every list passed", [](auto& p) { p.status = "open"; }, validation("status is invalid")},
      {"the matter's creation time", [](auto& p) { p.created_at = std::string(101, '2'); },
       validation("createdAt is too large")},
  };
  // One workspace serves all cases. That works only while each refusal writes nothing: a payload
  // that slipped through would leave m-legacy and its ids behind for the cases after it.
  MatterWorkspace w;
  const std::string rows = w.rows();
  for (const auto& c : cases) {
    // Rebuilt for each case so that one change cannot leak into the next.
    LegacyMatterImport payload = full_import();
    c.change(payload);
    EXPECT_EQ(w.answer(payload), c.answer) << c.name;
  }
  EXPECT_EQ(w.rows(), rows);
  // Counts four tables directly, next to the before-and-after comparison. The sum can be 0 only if
  // each of them is empty.
  EXPECT_EQ(w.integer("SELECT (SELECT count(*) FROM parties) + (SELECT count(*) FROM artefacts) + "
                      "(SELECT count(*) FROM billing_entries) + (SELECT count(*) FROM matter_briefs)"),
            0);
}

// The accepting side of the limits refused above: 500 documents where 501 fail, 2,000 chronology
// entries where 2,001 fail, 500 tasks, a party id of 200 bytes and content of 1,500,000 bytes.
TEST(LegacyImport, TakesItsListsAndValuesAtTheirLimits) {
  const struct {
    const char* name;
    // A change must leave the rest of the payload consistent. Replacing the documents removes d-1
    // and d-2, so the evidence, the citations and the chronology entry naming them go too. The
    // long id is given to p-2 because w-1 refers to p-1. A quantity of -0.0 passes because it
    // compares equal to 0 and so is not negative.
    std::function<void(LegacyMatterImport&)> change;
  } cases[] = {
      {"500 documents", [](auto& p) { p.documents = documents(500), p.evidence.clear(), p.citations.clear(),
                                      p.chronology[0].document_id.reset(); }},
      {"2,000 chronology entries", [](auto& p) { p.chronology = copies(p.chronology[1], 2'000, "c-"); }},
      {"500 tasks", [](auto& p) { p.tasks = copies(p.tasks[0], 500, "t-"); }},
      {"a quantity of -0.0 and a score of 1", [](auto& p) { p.billing_entries[0].quantity = -0.0,
                                                            p.witnesses[1].credibility_score = 1; }},
      {"content of 1,500,000 bytes and a party id of 200", [](auto& p) {
         p.draft_history[0].content = std::string(1'500'000, 'x'), p.parties[1].id = std::string(200, 'p');
       }},
      {"a given content hash that does not match", [](auto& p) { p.draft_history[0].content_hash = "0000"; }},
  };
  for (const auto& c : cases) {
    // A new workspace for each case, because every payload here is stored and they all share the
    // same matter, document and version ids.
    MatterWorkspace w;
    LegacyMatterImport payload = full_import();
    c.change(payload);
    w.ok(payload);
    // In each case the stored hash must be that of the content actually sent. This matters for the
    // draft that claims "0000" and for the one whose content was replaced: a wrong hash in the
    // payload is neither refused nor kept.
    EXPECT_EQ(w.text("SELECT content_hash FROM artefact_versions WHERE id = 'v-1'"),
              sha256_hex(std::string_view(payload.draft_history[0].content)))
        << c.name;
  }
}

TEST(LegacyImport, AFailedInsertIsThePersistenceErrorNamingItsRecordAndLeavesNothing) {
  MatterWorkspace w;
  // Another matter that is stored first and holds values the later imports want: the version id
  // "ver-taken", the invoice i-1 with the number INV-1, and the matter id m-other. Its document is
  // doc-0, so it does not clash with d-1 or d-2.
  auto other = empty_import("m-other");
  other.documents = documents(1);
  other.documents[0].version_id = "ver-taken";
  other.invoices = {full_import().invoices[0]};
  w.ok(other);
  // Taken after the first matter is stored, so the comparison at the end also shows that the
  // failed imports did not alter its rows.
  const std::string rows = w.rows();
  const std::int64_t audit = w.integer("SELECT count(*) FROM audit_events");

  // The counterpart of refused_at for writes that fail. The error takes no message, so the answer
  // tells which item failed but not what the database said.
  const auto persistence_at = [](const char* list, std::size_t index, const char* id) {
    return repository_error_to_json(with_record(repository_persistence_error(), list, index, id)).dump();
  };
  // The payload is valid in itself, as its checks compare ids only within the payload; the clash
  // with a stored row shows up at the insert. It concerns the second document, so the index is 1.
  auto taken_version = full_import();
  taken_version.documents[1].version_id = "ver-taken";
  EXPECT_EQ(w.answer(taken_version), persistence_at("documents", 1, "d-2"));
  // Unchanged full payload. It can get as far as the invoices only because the attempt before it
  // left no m-legacy, d-1 or d-2 behind.
  auto taken_number = full_import();  // another matter's invoice number
  EXPECT_EQ(w.answer(taken_number), persistence_at("invoices", 0, "i-1"));
  // Here the matter's own row clashes. It belongs to no list, so the error carries no record.
  auto taken_id = full_import();
  taken_id.id = "m-other";
  EXPECT_EQ(w.answer(taken_id), persistence());
  EXPECT_EQ(w.rows(), rows);
  // The audit trail is counted as well: a failed import must not leave a matter.imported event for
  // a matter that does not exist.
  EXPECT_EQ(w.integer("SELECT count(*) FROM audit_events"), audit);
}

// Goes through execute_repository_command with a complete JSON envelope, as a call from the page
// does, instead of handing over a ready command. This is where the literal form of the record in
// the reply is fixed.
TEST(LegacyImport, ARefusalReachesThePageWithItsRecord) {
  MatterWorkspace w;
  Json envelope = read_json(R"({"commandId":"legacyMatterImport-1","commandVersion":1,"actor":{"actorType":"local-user"},
      "entity":{"entityType":"matter","entityId":"m-1"},"payload":{"type":"legacyMatterImport","id":"m-1","name":"M",
      "parties":[{"id":"p-1","name":"P","role":"Other","contactInfo":""}]}})")
                      .value();
  // The workspace id and its revision are known only at run time, so they are added to the parsed
  // text. Both must be right, or the command could be turned down for its scope or revision before
  // the payload is looked at.
  envelope["scope"] = Json{{"scopeType", "workspace"}, {"scopeId", w.workspace_id}};
  envelope["expectedRevision"] = w.workspace_revision();
  // Written into the JSON after parsing, which keeps a text of 100,001 bytes out of the literal
  // above.
  envelope["payload"]["parties"][0]["contactInfo"] = std::string(100'001, 'c');
  Json args = Json::object();
  args["workspacePath"] = w.folder;
  args["envelope"] = std::move(envelope);
  const auto reply = execute_repository_command(w.state, w.store, "main", CommandArgs(kExecuteRepositoryCommand, args),
                                                w.executors);
  EXPECT_FALSE(reply.ok);
  // The reply is compared as text, so the order of the members counts too: list, index, then id
  // inside the record.
  EXPECT_EQ(reply.value.dump(), R"({"code":"VALIDATION_ERROR","message":"party.contactInfo is too large",)"
                                R"("record":{"list":"parties","index":0,"id":"p-1"}})");
}

// The revision traced: the import stores 0, the update makes it 1, the deletion 2, and the second
// import 3. If it began again at 0, an edit prepared against the deleted matter could later match
// a revision of the new one and overwrite it.
TEST(LegacyImport, ADeletedMatterImportedAgainContinuesItsRevision) {
  MatterWorkspace w;
  w.ok(empty_import("m-1"));
  MatterUpdate update;
  update.id = "m-1";
  update.name = "Renamed";
  update.status = "Active";
  update.outcome = "None";
  w.ok(update);
  w.ok(MatterDelete{"m-1"});
  EXPECT_EQ(w.revision_of("m-1"), 2);
  w.ok(empty_import("m-1"));
  EXPECT_EQ(w.revision_of("m-1"), 3);
  auto stale = w.envelope_for(update);
  // Revision 2 is what a client that last saw the deletion would hold. The update is refused, and
  // the answer carries the current revision, 3, for the client to reload.
  stale.expected_revision = 2;
  EXPECT_EQ(error_json(w.send(stale)), R"({"code":"REVISION_CONFLICT","current_revision":3})");
}

// The import leaves its versions unfinalized, and recovery completes them. Only the file of d-1 is
// put on disk, so the same run shows both outcomes.
TEST(LegacyImport, RecoveryAdoptsTheImportedVersionsWhoseFilesExist) {
  MatterWorkspace w;
  std::filesystem::create_directories(std::filesystem::path(w.folder) / "evidence");
  const std::string bytes = "%PDF-1.4 not much of a plaint";
  // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
  // before recovery reads it.
  std::ofstream(std::filesystem::path(w.folder) / "evidence" / "plaint.pdf") << bytes;
  auto payload = full_import();
  w.ok(payload);

  auto report = recover_document_operations(w.state, w.store, "main", w.folder);
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report.value().adopted, 1);
  // The hash comes from the file on disk, not from the payload, which says "hash-1" and a size of
  // 2,048 bytes for a file of 29.
  EXPECT_EQ(w.text("SELECT source_hash FROM document_versions WHERE id = 'ver-1'"), sha256_hex(bytes));
  // The version whose file is missing waits, unfinalized, for a later recovery.
  EXPECT_EQ(w.text("SELECT group_concat(id || ':' || (finalized_at IS NOT NULL), ',') FROM "
                   "(SELECT * FROM document_versions ORDER BY document_id)"),
            w.text("SELECT 'ver-1:1,' || current_version_id || ':0' FROM documents WHERE id = 'd-2'"));
}

// The import's commit is on stable storage before matter.json is removed, and the folder is synced after the
// removal, so that no power loss loses the matter both ways.
TEST(LegacyImport, TheImportIsSyncedBeforeMatterJsonGoesAndTheFolderAfter) {
  using namespace testing_support;
  MatterWorkspace w;
  std::ofstream(w.folder + "/matter.json") << R"({"id":"m-legacy","name":"Legacy"})";
  // The file's hash is taken before the import and handed to finalize_legacy_matter_file
  // afterwards, which ties the removal to the file that was prepared.
  auto snapshot = prepare_legacy_matter_file(w.folder);
  ASSERT_TRUE(snapshot.ok() && snapshot.value());
  const std::string hash = snapshot.value()->source_hash;
  const CommandEnvelope envelope = w.envelope_for(empty_import());
  const std::string log = w.temp / "calls.log";
  // Each step returns its own code, so a failed run tells where it stopped: 4 approving the
  // folder, 5 opening the connection, 3 the import, 2 removing the file. Only 0 makes the log
  // worth reading.
  const int code = run_with_traced_calls(kSyncOrderCalls, log, [&](const std::function<void()>& traced) {
    NativeState state{make_authorization_registry()};
    if (!approve_workspace_for_window(state, "main", w.folder)) return 4;
    if (!open_workspace_connection(state, w.store, "main", w.folder)) return 5;
    // Called once the workspace is open, so the part to be examined is the import and the removal,
    // without the calls of the setup.
    traced();
    if (!dispatch_repository_command(state, w.store, "main", w.folder, envelope, w.executors)) return 3;
    return finalize_legacy_matter_file(w.folder, hash) ? 0 : 2;
  });
  ASSERT_EQ(code, 0);
  const auto lines = trace_lines(log);
  const std::size_t removed = first_line_with(lines, {"unlink", "\"matter.json\""});
  // An assertion and not an expectation, because the checks below use this position: without a
  // removal there is nothing to order the syncs against.
  ASSERT_NE(removed, kNoLine);
  EXPECT_TRUE(log_written_and_synced_before(lines, removed));
  // The log shows descriptors with their resolved paths, so the folder is made canonical in case
  // the temporary directory is reached through a symbolic link.
  const std::string folder = std::filesystem::canonical(w.folder).string();
  // The closing ">)" right after the folder makes the match mean the folder itself and not a file
  // inside it. The search starts one line after the removal, as an earlier sync of the folder
  // would not make the removal durable.
  EXPECT_NE(first_line_with(lines, {"fsync(", "<" + folder + ">)"}, removed + 1), kNoLine);
}

}  // namespace
}  // namespace tessaron::repositories
