// The read queries on a real migrated SQLCipher workspace, one table of cases: the fixture rows inserted
// with SQL, the query, and the answer text written by hand (members in ascending byte order, "data" or
// "items" before "revision"), or the repository error's text.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/json_reader.h"
#include "repositories/queries/query_executor.h"
#include "repositories/queries/repository_query.h"
#include "support/repository_workspace.h"

namespace tessaron::repositories {
namespace {

using testing::RepositoryWorkspace;

// "<ws>" in an expected text stands for the workspace's uuid.
std::string with_workspace(std::string text, const std::string& uuid) {
  // The search starts from the beginning after each replacement and ends when no marker is left,
  // so a list of three matters gets its uuid three times. It relies on the uuid not containing the
  // marker, or the loop would not end. The 4 is the length of the marker, and must change with it.
  for (std::size_t at; (at = text.find("<ws>")) != std::string::npos;) text.replace(at, 4, uuid);
  // The text was taken by value, so the caller's row or constant keeps its marker and can be
  // filled in again for another workspace. A text without the marker, such as an error's, comes
  // back unchanged.
  return text;
}

// Three matters go in, chosen for the order of the list. m-c changed last, on 01-05, and comes
// first; m-a and m-b share 01-03 and are told apart by id. As m-b is inserted before m-a, storage
// order alone would give the wrong answer. m-b holds NULL where m-c holds empty strings. The
// revisions 4, 1 and 2 differ, so a mixed-up row shows. Cases append further statements to this
// text, so it has to end with a semicolon.
constexpr const char* kTwoMatters =
    "INSERT INTO matters (id, name, client_name, court, case_number, category, status, outcome, opposing_counsel, "
    "judge_notes, created_at, updated_at) VALUES "
    "('m-b', 'Beta', NULL, NULL, NULL, NULL, 'Active', NULL, NULL, NULL, '2026-01-01 09:00:00', "
    "'2026-01-03 09:00:00'), "
    "('m-a', 'Alpha', 'Acme', 'High Court', 'HC/1', 'Civil', 'Pending', 'Won', 'Ms Counsel', 'notes', "
    "'2026-01-01 09:00:00', '2026-01-03 09:00:00'), "
    "('m-c', 'Gamma', '', '', '', '', 'Disposed', 'Lost', '', '', '2026-01-01 09:00:00', '2026-01-05 09:00:00');"
    "INSERT INTO domain_revisions (scope_type, scope_id, revision) VALUES ('matter', 'm-a', 4), ('matter', 'm-b', 1), "
    "('matter', 'm-c', 2);";

// The revision 4 comes from the matter's row in domain_revisions, not from the matters table. The
// client id stays null although a client name is stored, since the fixture sets only the name. The
// constant is used both as an item of a list and as the "data" of matterGet, so both queries must
// write a matter in the same way.
constexpr const char* kMatterA =
    R"({"caseNumber":"HC/1","category":"Civil","clientId":null,"clientName":"Acme","court":"High Court",)"
    R"("createdAt":"2026-01-01 09:00:00","id":"m-a","judgeNotes":"notes","name":"Alpha",)"
    R"("opposingCounsel":"Ms Counsel","outcome":"Won","revision":4,"status":"Pending",)"
    R"("updatedAt":"2026-01-03 09:00:00","workspaceId":"<ws>"})";
// This is the matter of NULL columns: court, category, case number, client name, counsel and notes
// read as empty strings, while a NULL outcome reads as "None". The client id has no such default
// and stays null.
constexpr const char* kMatterB =
    R"({"caseNumber":"","category":"","clientId":null,"clientName":"","court":"",)"
    R"("createdAt":"2026-01-01 09:00:00","id":"m-b","judgeNotes":"","name":"Beta",)"
    R"("opposingCounsel":"","outcome":"None","revision":1,"status":"Active",)"
    R"("updatedAt":"2026-01-03 09:00:00","workspaceId":"<ws>"})";
// Stored empty strings give the same text as the NULLs of m-b, so an answer does not tell the two
// apart. The stored outcome "Lost" shows that the "None" default applies to NULL alone.
constexpr const char* kMatterC =
    R"({"caseNumber":"","category":"","clientId":null,"clientName":"","court":"",)"
    R"("createdAt":"2026-01-01 09:00:00","id":"m-c","judgeNotes":"","name":"Gamma",)"
    R"("opposingCounsel":"","outcome":"Lost","revision":2,"status":"Disposed",)"
    R"("updatedAt":"2026-01-05 09:00:00","workspaceId":"<ws>"})";

// One fixed text stands for different causes: a NULL status, a revision that is not an integer,
// and a missing workspace uuid. It names neither the row nor the column, and since whole texts are
// compared, a change of its wording fails those cases.
constexpr const char* kPersistence =
    R"({"code":"PERSISTENCE_ERROR","message":"The local repository operation failed"})";

// The rows of the table fill these members by position, so reordering them, or adding one before
// the end, changes the meaning of each row.
struct QueryCase {
  // Printed with a failure through SCOPED_TRACE. It states the rule the case checks, so it should
  // stay distinct from the other names.
  const char* name;
  // A std::string and not a pointer, because many cases join kTwoMatters with statements of their
  // own. Empty means that the query meets the workspace just as it was set up.
  std::string fixture;  // SQL run before the query
  // It must be JSON that deserialises into a query, for the test stops otherwise. A malformed
  // query therefore cannot be a row here; an unknown id can, since that is found only when the
  // query runs.
  const char* query;    // the query object
  // Success and error share this one member, because both are compared as text. It may contain the
  // workspace marker, which is filled in just before the comparison.
  std::string answer;   // the answer's text, or the error's
};

// Each row gets a workspace of its own, is filled by its fixture and asked one query, and the
// whole answer is compared as text. Member order, spacing and number format therefore count: a
// rate stored as 2000 must be written 2000.0, and a notified flag of 1 must be written true.
TEST(QueryCases, AnswerAsWrittenByHand) {
  // Rows that test an order insert against it: issues i-2 and i-1 share a created_at and must come
  // out as i-1, i-2, whereas tasks k-2 and k-1 must stay as inserted. The revision after the items
  // is that of the query's scope: 4 for the lists of m-a, the workspace's for matterList, whatever
  // the matters' own revisions are. Cases that set the workspace's revision use UPDATE, so they
  // need its row to exist in a new workspace; without it the expected 7 or 3 could not appear.
  const QueryCase cases[] = {
      {"matterList of no matter", "", R"({"type":"matterList"})", R"({"items":[],"revision":0})"},
      {"matterList: updated_at DESC, then id; COALESCE defaults", kTwoMatters, R"({"type":"matterList"})",
       std::string(R"({"items":[)") + kMatterC + "," + kMatterA + "," + kMatterB + R"(],"revision":0})"},
      {"matterList answers the workspace revision",
       std::string(kTwoMatters) + "UPDATE domain_revisions SET revision = 7 WHERE scope_type = 'workspace';",
       R"({"type":"matterList"})",
       std::string(R"({"items":[)") + kMatterC + "," + kMatterA + "," + kMatterB + R"(],"revision":7})"},
      {"a NULL status fails the whole list",
       std::string(kTwoMatters) + "UPDATE matters SET status = NULL WHERE id = 'm-b';", R"({"type":"matterList"})",
       kPersistence},
      {"a matter without its revision row is not listed, a revision row of no matter changes nothing",
       std::string(kTwoMatters) +
           "DELETE FROM domain_revisions WHERE scope_id = 'm-c';"
           "INSERT INTO domain_revisions (scope_type, scope_id, revision) VALUES ('matter', 'm-gone', 'x');",
       R"({"type":"matterList"})", std::string(R"({"items":[)") + kMatterA + "," + kMatterB + R"(],"revision":0})"},
      {"a listed matter's revision that is not an integer fails the whole list",
       std::string(kTwoMatters) + "UPDATE domain_revisions SET revision = 'x' WHERE scope_id = 'm-c';",
       R"({"type":"matterList"})", kPersistence},
      {"matterGet answers its item's revision", kTwoMatters, R"({"type":"matterGet","matterId":"m-a"})",
       std::string(R"({"data":)") + kMatterA + R"(,"revision":4})"},
      {"matterGet of an unknown matter", kTwoMatters, R"({"type":"matterGet","matterId":"m-x"})",
       R"({"code":"NOT_FOUND","entity":"matter"})"},
      {"a matter list without its revision row answers 0", "", R"({"type":"issueList","matterId":"m-x"})",
       R"({"items":[],"revision":0})"},
      {"issueList: created_at, then id",
       std::string(kTwoMatters) +
           "INSERT INTO issues (id, matter_id, title, parent_issue_id, created_at, updated_at) VALUES "
           "('i-2', 'm-a', 'Second', NULL, '2026-01-02 00:00:00', '2026-01-09 00:00:00'), "
           "('i-1', 'm-a', 'First', 'i-2', '2026-01-02 00:00:00', '2026-01-02 00:00:00'), "
           "('i-0', 'm-b', 'Other', NULL, '2026-01-01 00:00:00', '2026-01-01 00:00:00');",
       R"({"type":"issueList","matterId":"m-a"})",
       R"({"items":[{"createdAt":"2026-01-02 00:00:00","description":"","id":"i-1","matterId":"m-a",)"
       R"("parentIssueId":"i-2","status":"candidate","title":"First","updatedAt":"2026-01-02 00:00:00"},)"
       R"({"createdAt":"2026-01-02 00:00:00","description":"","id":"i-2","matterId":"m-a","parentIssueId":null,)"
       R"("status":"candidate","title":"Second","updatedAt":"2026-01-09 00:00:00"}],"revision":4})"},
      {"sourceGet of a global source answers the workspace revision",
       "INSERT INTO sources (id, matter_id, kind, title, created_at) VALUES "
       "('s-1', NULL, 'manual', 'Act', '2026-01-01 00:00:00');"
       "UPDATE domain_revisions SET revision = 3 WHERE scope_type = 'workspace';",
       R"({"type":"sourceGet","sourceId":"s-1"})",
       R"({"data":{"canonicalLocator":"","documentId":null,"id":"s-1","kind":"manual","matterId":null,)"
       R"("publisher":"","title":"Act"},"revision":3})"},
      {"sourceGet of an unknown source", "", R"({"type":"sourceGet","sourceId":"s-x"})",
       R"({"code":"NOT_FOUND","entity":"source"})"},
      {"sourceList without a matter lists the global sources",
       std::string(kTwoMatters) +
           "INSERT INTO sources (id, matter_id, kind, title, created_at) VALUES "
           "('s-2', NULL, 'manual', 'Rules', '2026-01-02 00:00:00'), ('s-1', NULL, 'manual', 'Act', "
           "'2026-01-02 00:00:00'), ('s-m', 'm-a', 'manual', 'Mine', '2026-01-01 00:00:00');",
       R"({"type":"sourceList"})",
       R"({"items":[{"canonicalLocator":"","documentId":null,"id":"s-1","kind":"manual","matterId":null,)"
       R"("publisher":"","title":"Act"},{"canonicalLocator":"","documentId":null,"id":"s-2","kind":"manual",)"
       R"("matterId":null,"publisher":"","title":"Rules"}],"revision":0})"},
      {"settingList: the four settings by key",
       "INSERT OR REPLACE INTO app_settings (key, value) VALUES ('theme', 'dark'), ('lawyerName', 'A. Lawyer'), "
       "('defaultJurisdiction', 'IN'), ('other', 'x');",
       R"({"type":"settingList"})",
       R"({"items":[{"key":"defaultJurisdiction","value":"IN"},{"key":"lawyerName","value":"A. Lawyer"},)"
       R"({"key":"theme","value":"dark"}],"revision":0})"},
      {"researchNoteList: JSON columns parsed, unparsable or NULL text gives []",
       std::string(kTwoMatters) +
           "INSERT INTO research_notes (id, matter_id, content, citations_json, source, created_at) VALUES "
           "('n-1', 'm-a', 'One', '[{\"z\":1,\"a\":[true]}]', 'manual', '2026-01-01 00:00:00'), "
           "('n-2', 'm-a', 'Two', '[1,', 'manual', '2026-01-02 00:00:00'), "
           "('n-3', 'm-a', 'Three', NULL, 'manual', '2026-01-03 00:00:00');",
       R"({"type":"researchNoteList","matterId":"m-a"})",  // members of stored JSON in byte order too
       R"({"items":[{"citationsJson":[{"a":[true],"z":1}],"content":"One","createdAt":"2026-01-01 00:00:00",)"
       R"("id":"n-1","matterId":"m-a","source":"manual"},{"citationsJson":[],"content":"Two",)"
       R"("createdAt":"2026-01-02 00:00:00","id":"n-2","matterId":"m-a","source":"manual"},)"
       R"({"citationsJson":[],"content":"Three","createdAt":"2026-01-03 00:00:00","id":"n-3","matterId":"m-a",)"
       R"("source":"manual"}],"revision":4})"},
      {"documentList: created_at, then id; the current version's fingerprint, lifecycle and extraction state",
       std::string(kTwoMatters) +
           "INSERT INTO documents (id, matter_id, path, name, extension, size_bytes, fingerprint, kind, created_at) "
           "VALUES ('d-2', 'm-a', 'p2', 'Two.pdf', 'pdf', 1, 'f2', 'filing', '2026-01-02 00:00:00'), "
           "('d-1', 'm-a', 'p1', 'One.pdf', 'pdf', 1, 'f1', 'source', '2026-01-02 00:00:00'), "
           "('d-0', 'm-b', 'p0', 'Other.pdf', 'pdf', 1, 'f0', 'source', '2026-01-01 00:00:00');"
           "INSERT INTO document_versions (id, document_id, version_number, path, name, extension, size_bytes, "
           "fingerprint, mime_type, lifecycle_state) VALUES ('v-1', 'd-1', 1, 'p1', 'One.pdf', 'pdf', 1, 'vf1', "
           "'application/pdf', 'tombstoned');"
           "UPDATE documents SET current_version_id = 'v-1' WHERE id = 'd-1';",
       R"({"type":"documentList","matterId":"m-a"})",
       R"({"items":[{"createdAt":"2026-01-02 00:00:00","currentVersionId":"v-1","extractionState":"pending",)"
       R"("fingerprint":"vf1","id":"d-1","kind":"source","lifecycleState":"tombstoned","matterId":"m-a","name":"One.pdf"},)"
       R"({"createdAt":"2026-01-02 00:00:00","currentVersionId":null,"extractionState":null,"fingerprint":null,)"
       R"("id":"d-2","kind":"filing",)"
       R"("lifecycleState":null,"matterId":"m-a","name":"Two.pdf"}],"revision":4})"},
      {"matterClaimList: created_at, then id; only the matter's claims",
       std::string(kTwoMatters) +
           "INSERT INTO matter_claims (id, matter_id, issue_id, text, asserting_party, classification, status, "
           "created_at, updated_at) VALUES ('c-2', 'm-a', NULL, 'Paid', 'Client', 'admitted', 'accepted', "
           "'2026-01-01 00:00:00', '2026-01-02 00:00:00'), ('c-1', 'm-b', NULL, 'Other', '', 'inferred', "
           "'candidate', '2026-01-01 00:00:00', '2026-01-01 00:00:00');",
       R"({"type":"matterClaimList","matterId":"m-a"})",
       R"({"items":[{"assertingParty":"Client","classification":"admitted","createdAt":"2026-01-01 00:00:00",)"
       R"("id":"c-2","issueId":null,"matterId":"m-a","status":"accepted","text":"Paid",)"
       R"("updatedAt":"2026-01-02 00:00:00"}],"revision":4})"},
      {"legalPropositionList: created_at, then id",
       std::string(kTwoMatters) +
           "INSERT INTO legal_propositions (id, matter_id, issue_id, revision, text, jurisdiction, effective_date, "
           "status, created_at, updated_at) VALUES ('p-2', 'm-a', NULL, 2, 'Rule', 'IN', '2024-07-01', 'accepted', "
           "'2026-01-01 00:00:00', '2026-01-01 00:00:00'), ('p-1', 'm-a', NULL, 0, 'Other', '', NULL, "
           "'candidate', '2026-01-01 00:00:00', '2026-01-01 00:00:00');",
       R"({"type":"legalPropositionList","matterId":"m-a"})",
       R"({"items":[{"createdAt":"2026-01-01 00:00:00","effectiveDate":null,"id":"p-1","issueId":null,)"
       R"("jurisdiction":"","matterId":"m-a","revision":0,"status":"candidate","text":"Other",)"
       R"("updatedAt":"2026-01-01 00:00:00"},{"createdAt":"2026-01-01 00:00:00","effectiveDate":"2024-07-01",)"
       R"("id":"p-2","issueId":null,"jurisdiction":"IN","matterId":"m-a","revision":2,"status":"accepted",)"
       R"("text":"Rule","updatedAt":"2026-01-01 00:00:00"}],"revision":4})"},
      {"evidenceList: by id; a NULL exhibit number reads as empty",
       std::string(kTwoMatters) +
           "INSERT INTO evidence (id, matter_id, exhibit_number, description, admissibility_status) VALUES "
           "('e-2', 'm-a', 'P-1', 'Receipt', 'proved'), ('e-1', 'm-a', NULL, 'Letter', 'marked');",
       R"({"type":"evidenceList","matterId":"m-a"})",
       R"({"items":[{"admissibilityStatus":"marked","description":"Letter","exhibitNumber":"","id":"e-1",)"
       R"("matterId":"m-a","sourceSnapshotId":null},{"admissibilityStatus":"proved","description":"Receipt",)"
       R"("exhibitNumber":"P-1","id":"e-2","matterId":"m-a","sourceSnapshotId":null}],"revision":4})"},
      {"chronologyList: event_date, then id",
       std::string(kTwoMatters) +
           "INSERT INTO chronology (id, matter_id, event_date, event_description, source_reference, created_at) "
           "VALUES ('t-2', 'm-a', '2024-01-01', 'Notice', 'p. 3', '2026-01-01 00:00:00'), "
           "('t-1', 'm-a', '2024-02-01', 'Reply', NULL, '2026-01-01 00:00:00'), "
           "('t-0', 'm-a', '2024-01-01', 'Loan', NULL, '2026-01-02 00:00:00');",
       R"({"type":"chronologyList","matterId":"m-a"})",
       R"({"items":[{"createdAt":"2026-01-02 00:00:00","date":"2024-01-01","documentId":null,"event":"Loan",)"
       R"("id":"t-0","matterId":"m-a","sourceReference":""},{"createdAt":"2026-01-01 00:00:00",)"
       R"("date":"2024-01-01","documentId":null,"event":"Notice","id":"t-2","matterId":"m-a",)"
       R"("sourceReference":"p. 3"},{"createdAt":"2026-01-01 00:00:00","date":"2024-02-01","documentId":null,)"
       R"("event":"Reply","id":"t-1","matterId":"m-a","sourceReference":""}],"revision":4})"},
      {"citationList: created_at, then id",
       std::string(kTwoMatters) +
           "INSERT INTO citations (id, matter_id, section, act, status, equivalent, change_note, source_reference, "
           "created_at) VALUES ('ci-2', 'm-a', '420', 'IPC', 'transitional', '318', 'Renumbered', NULL, "
           "'2026-01-01 00:00:00'), ('ci-1', 'm-a', '138', 'NI Act', 'active', NULL, NULL, 'Notice', "
           "'2026-01-02 00:00:00');",
       R"({"type":"citationList","matterId":"m-a"})",
       R"({"items":[{"act":"IPC","changeNote":"Renumbered","createdAt":"2026-01-01 00:00:00","documentId":null,)"
       R"("equivalent":"318","id":"ci-2","legalPropositionId":null,"matterId":"m-a","section":"420",)"
       R"("sourceReference":"","sourceSnapshotId":null,"status":"transitional"},{"act":"NI Act","changeNote":"",)"
       R"("createdAt":"2026-01-02 00:00:00","documentId":null,"equivalent":"","id":"ci-1",)"
       R"("legalPropositionId":null,"matterId":"m-a","section":"138","sourceReference":"Notice",)"
       R"("sourceSnapshotId":null,"status":"active"}],"revision":4})"},
      {"deadlineList: deadline_date, then id",
       std::string(kTwoMatters) +
           "INSERT INTO deadlines (id, matter_id, label, deadline_date, type, notified) VALUES "
           "('dl-2', 'm-a', 'Hearing', '2026-03-01', 'hearing', 1), ('dl-1', 'm-a', 'Reply', '2026-02-01', "
           "'filing', 0), ('dl-0', 'm-b', 'Other', '2026-01-01', 'other', 0);",
       R"({"type":"deadlineList","matterId":"m-a"})",
       R"({"items":[{"date":"2026-02-01","id":"dl-1","label":"Reply","matterId":"m-a","notified":false,)"
       R"("type":"filing"},{"date":"2026-03-01","id":"dl-2","label":"Hearing","matterId":"m-a","notified":true,)"
       R"("type":"hearing"}],"revision":4})"},
      {"taskList keeps the order tasks were added in",
       std::string(kTwoMatters) +
           "INSERT INTO tasks (id, matter_id, phase, title, description, status, is_active) VALUES "
           "('k-2', 'm-a', 'Filing', 'Draft plaint', NULL, 'in-progress', 1), "
           "('k-1', 'm-a', 'Intake', 'Collect papers', 'All of them', 'completed', 0);",
       R"({"type":"taskList","matterId":"m-a"})",
       R"({"items":[{"description":"","id":"k-2","isActive":true,"matterId":"m-a","phase":"Filing",)"
       R"("status":"in-progress","title":"Draft plaint"},{"description":"All of them","id":"k-1","isActive":false,)"
       R"("matterId":"m-a","phase":"Intake","status":"completed","title":"Collect papers"}],"revision":4})"},
      {"clientList: by name, then id; NULL texts read as empty",
       "INSERT INTO clients (id, name, email, phone, company, address, created_at) VALUES "
       "('cl-2', 'Zed', 'z@example.com', '+91 1', 'Z Ltd', 'Road 1', '2026-01-01 00:00:00'), "
       "('cl-1', 'Amar', NULL, NULL, NULL, NULL, '2026-01-02 00:00:00');",
       R"({"type":"clientList"})",
       R"({"items":[{"address":"","company":"","createdAt":"2026-01-02 00:00:00","email":"","id":"cl-1",)"
       R"("name":"Amar","phone":""},{"address":"Road 1","company":"Z Ltd","createdAt":"2026-01-01 00:00:00",)"
       R"("email":"z@example.com","id":"cl-2","name":"Zed","phone":"+91 1"}],"revision":0})"},
      {"billingEntryList: newest entry date first, then id",
       std::string(kTwoMatters) +
           "INSERT INTO billing_entries (id, matter_id, description, entry_type, quantity, rate, total_amount, "
           "entry_date, status, created_at) VALUES ('b-1', 'm-a', 'Drafting', 'Time', 1.5, 2000, 3000, "
           "'2026-01-01', 'Billed', '2026-01-01 00:00:00'), ('b-2', 'm-a', 'Court fee', 'Expense', 1, 500, 500, "
           "'2026-01-05', 'Unbilled', '2026-01-05 00:00:00');",
       R"({"type":"billingEntryList","matterId":"m-a"})",
       R"({"items":[{"createdAt":"2026-01-05 00:00:00","description":"Court fee","entryDate":"2026-01-05",)"
       R"("entryType":"Expense","id":"b-2","matterId":"m-a","quantity":1.0,"rate":500.0,"status":"Unbilled",)"
       R"("totalAmount":500.0},{"createdAt":"2026-01-01 00:00:00","description":"Drafting",)"
       R"("entryDate":"2026-01-01","entryType":"Time","id":"b-1","matterId":"m-a","quantity":1.5,"rate":2000.0,)"
       R"("status":"Billed","totalAmount":3000.0}],"revision":4})"},
      {"invoiceList: newest issue date first, then id",
       std::string(kTwoMatters) +
           "INSERT INTO invoices (id, matter_id, invoice_number, issue_date, due_date, tax_rate, discount, "
           "total_billed, status, created_at) VALUES ('iv-1', 'm-a', 'INV-1', '2026-01-01', '2026-01-31', 18, 0, "
           "4130, 'Sent', '2026-01-01 00:00:00'), ('iv-2', 'm-a', 'INV-2', '2026-02-01', '2026-02-28', 0, 100, "
           "900, 'Draft', '2026-02-01 00:00:00');",
       R"({"type":"invoiceList","matterId":"m-a"})",
       R"({"items":[{"createdAt":"2026-02-01 00:00:00","discount":100.0,"dueDate":"2026-02-28","id":"iv-2",)"
       R"("invoiceNumber":"INV-2","issueDate":"2026-02-01","matterId":"m-a","status":"Draft","taxRate":0.0,)"
       R"("totalBilled":900.0},{"createdAt":"2026-01-01 00:00:00","discount":0.0,"dueDate":"2026-01-31",)"
       R"("id":"iv-1","invoiceNumber":"INV-1","issueDate":"2026-01-01","matterId":"m-a","status":"Sent",)"
       R"("taxRate":18.0,"totalBilled":4130.0}],"revision":4})"},
      {"manualGraphList: nodes and edges by created_at, then id",
       std::string(kTwoMatters) +
           "INSERT INTO manual_graph_nodes (id, matter_id, node_type, label, summary, details, x, y, created_at) "
           "VALUES ('n-2', 'm-a', 'Party', 'Bank', '', '', 10.5, -3, '2026-01-01 00:00:00'), "
           "('n-1', 'm-a', 'Witness', 'Clerk', 'Saw it', 'Long', 0, 0, '2026-01-02 00:00:00');"
           "INSERT INTO manual_graph_edges (id, matter_id, source_node_id, target_node_id, relationship_type, "
           "label, created_at) VALUES ('g-1', 'm-a', 'n-1', 'n-2', 'employed-by', '', '2026-01-03 00:00:00');",
       R"({"type":"manualGraphList","matterId":"m-a"})",
       R"({"edges":[{"createdAt":"2026-01-03 00:00:00","id":"g-1","label":"","matterId":"m-a",)"
       R"("relationshipType":"employed-by","sourceNodeId":"n-1","targetNodeId":"n-2"}],)"
       R"("nodes":[{"createdAt":"2026-01-01 00:00:00","details":"","id":"n-2","label":"Bank","matterId":"m-a",)"
       R"("nodeType":"Party","summary":"","x":10.5,"y":-3.0},{"createdAt":"2026-01-02 00:00:00","details":"Long",)"
       R"("id":"n-1","label":"Clerk","matterId":"m-a","nodeType":"Witness","summary":"Saw it","x":0.0,"y":0.0}],)"
       R"("revision":4})"},
      {"artefactList: created_at, then id",
       std::string(kTwoMatters) +
           "INSERT INTO artefacts (id, matter_id, kind, title, current_version_id, created_at, updated_at) VALUES "
           "('a-2', 'm-a', 'legal-draft', 'Plaint', NULL, '2026-01-01 00:00:00', '2026-01-04 00:00:00'), "
           "('a-1', 'm-a', 'research-memo', 'Memo', NULL, '2026-01-01 00:00:00', '2026-01-01 00:00:00'), "
           "('a-0', 'm-b', 'legal-draft', 'Other', NULL, '2026-01-01 00:00:00', '2026-01-01 00:00:00');",
       R"({"type":"artefactList","matterId":"m-a"})",
       R"({"items":[{"createdAt":"2026-01-01 00:00:00","currentVersionId":null,"id":"a-1","kind":"research-memo",)"
       R"("matterId":"m-a","title":"Memo","updatedAt":"2026-01-01 00:00:00"},{"createdAt":"2026-01-01 00:00:00",)"
       R"("currentVersionId":null,"id":"a-2","kind":"legal-draft","matterId":"m-a","title":"Plaint",)"
       R"("updatedAt":"2026-01-04 00:00:00"}],"revision":4})"},
      {"matterBriefGet without a brief answers the default brief", kTwoMatters,
       R"({"type":"matterBriefGet","matterId":"m-a"})",
       R"({"data":{"activeRisks":[],"currentStatus":"Case is active. No status update generated yet.",)"
       R"("matterId":"m-a","openQuestions":[],"researchSummary":"No statutory precedent research pinned.",)"
       R"("summary":"No matter summary has been recorded yet.","updatedAt":null},"revision":4})"},
      {"sourceSnapshotList of an unknown source", "", R"({"type":"sourceSnapshotList","sourceId":"s-x"})",
       R"({"code":"NOT_FOUND","entity":"source"})"},
      {"artefactGet of an unknown artefact", kTwoMatters, R"({"type":"artefactGet","matterId":"m-a","artefactId":"a-x"})",
       R"({"code":"NOT_FOUND","entity":"artefact"})"},
      {"versionReview of an unknown version", kTwoMatters,
       R"({"type":"versionReview","matterId":"m-a","artefactVersionId":"v-x"})",
       R"({"code":"NOT_FOUND","entity":"artefactVersion"})"},
      {"the workspace uuid row deleted: a workspace-scoped query fails",
       std::string(kTwoMatters) + "DELETE FROM app_settings WHERE key = '__tessaron_workspace_uuid';",
       R"({"type":"workspaceIdentity"})", kPersistence},
      {"the workspace uuid row deleted: a matter's list answers",
       std::string(kTwoMatters) + "DELETE FROM app_settings WHERE key = '__tessaron_workspace_uuid';",
       R"({"type":"issueList","matterId":"m-a"})", R"({"items":[],"revision":4})"},
  };
  // The rows are independent of each other, so a new case can go anywhere in the table. A wrong
  // answer is reported and the loop goes on to the next row.
  for (const QueryCase& row : cases) {
    // The trace lasts until the end of this pass, so it is attached to failures inside the
    // connection's callback as well as to the comparison after it.
    SCOPED_TRACE(row.name);
    // Built anew for each row because the fixtures reuse ids such as m-a and n-1, and some change
    // or delete settings that a later case depends on, such as the row of the workspace uuid.
    RepositoryWorkspace workspace;
    // Two steps with separate results: the text is first read as JSON, then turned into a query
    // object. Only the second result is checked below; the first is taken with value(), as the
    // texts in the table are meant to be valid JSON.
    auto query = deserialize_repository_query(read_json(row.query).value());
    // This assertion stands in the test's own body, so a query that does not deserialise ends the
    // whole test, including the rows after it.
    ASSERT_TRUE(query.ok()) << query.error();
    // Declared outside the callback so that the answer outlives it. If the fixture fails, the text
    // stays empty and the comparison fails too, as no expected answer is empty.
    std::string text;
    // An ASSERT returns from the function it stands in, here the lambda and not the test. A
    // failing fixture thus skips the query, but the comparison below still runs. The lambda must
    // return nothing for ASSERT to compile in it.
    workspace.on_connection([&](db::Connection& c) {
      // Rows without a fixture skip the batch, so they do not depend on how an empty SQL text is
      // treated.
      if (!row.fixture.empty()) {
        // The fixture may hold several statements, such as an INSERT of matters, one of their
        // revisions and an UPDATE. Its text is printed on failure, since the row's name does not
        // show which SQL was run.
        ASSERT_TRUE(c.execute_batch(row.fixture).ok()) << row.fixture;
      }
      auto answer = run_repository_query(c, query.value());
      // A successful answer is already JSON text and is taken as it is, without parsing, so that
      // its exact bytes are tested. An error is an object and has to be turned into JSON text
      // first.
      text = answer ? answer.value() : repository_error_to_json(answer.error()).dump();
    });
    // The marker can be replaced only here, because the uuid belongs to the workspace created in
    // this pass and is not known when the table is written.
    EXPECT_EQ(text, with_workspace(row.answer, workspace.workspace_id));
  }
}

// The room of a workspace list's answer is taken from the size of the one before: a list that shrank, and one
// that grew again, are each answered whole and alone.
TEST(QueryCases, AListAnsweredAfterALargerOrSmallerOneIsItsOwn) {
  // One workspace serves all three answers, unlike in the table, where each query is the first in
  // a new workspace. Only in this way do the second and third lists have one before them.
  RepositoryWorkspace workspace;
  auto query = deserialize_repository_query(read_json(R"({"type":"matterList"})").value());
  ASSERT_TRUE(query.ok()) << query.error();
  // The order is m-c, m-a, m-b as in the table: the latest change first, then the shared time
  // split by id.
  const std::string all =
      std::string(R"({"items":[)") + kMatterC + "," + kMatterA + "," + kMatterB + R"(],"revision":0})";
  // The revision after the items is the workspace's 0, not the 1 of the only matter left, which
  // stands inside its item.
  const std::string one = std::string(R"({"items":[)") + kMatterB + R"(],"revision":0})";
  workspace.on_connection([&](db::Connection& c) {
    ASSERT_TRUE(c.execute_batch(kTwoMatters).ok());
    // The same query object is run again at each call, so the answers differ only through the rows
    // changed in between.
    const auto answer = [&] { return run_repository_query(c, query.value()).value(); };
    // The large list comes first, to set the size that the next answer starts from.
    EXPECT_EQ(answer(), with_workspace(all, workspace.workspace_id));
    // Only matters are deleted; the revision rows of m-a and m-c stay behind and must add nothing
    // to the list.
    ASSERT_TRUE(c.execute_batch("DELETE FROM matters WHERE id <> 'm-b'").ok());
    // The list shrinks from three items to one. Comparing the whole text would show anything left
    // over from the longer answer, even after the closing brace.
    EXPECT_EQ(answer(), with_workspace(one, workspace.workspace_id));
    // Both tables are cleared because kTwoMatters fills both again, and the revision rows of all
    // three matters are still there from the first time. The condition on the scope keeps any
    // other revision rows, such as the workspace's.
    ASSERT_TRUE(c.execute_batch(std::string("DELETE FROM matters; DELETE FROM domain_revisions WHERE "
                                            "scope_type = 'matter';") + kTwoMatters).ok());
    // Growing from one item to three must not cut the text short, though the answer before it was
    // much smaller.
    EXPECT_EQ(answer(), with_workspace(all, workspace.workspace_id));
  });
}

// Hundreds of matters whose ids, storage order and change times are mixed (many times shared, some shorter
// or longer than the rest, ids of upper and lower case and beyond ASCII), some without a revision row and some revision rows of no matter:
// the list holds what the engine's own join of the two tables, sorted, holds, in that order.
TEST(QueryCases, MatterListIsTheJoinOfMattersAndRevisionsInItsOrder) {
  // The expected list here is computed by SQL and not written by hand, which allows far more rows
  // than the table could hold.
  RepositoryWorkspace workspace;
  auto query = deserialize_repository_query(read_json(R"({"type":"matterList"})").value());
  ASSERT_TRUE(query.ok()) << query.error();
  workspace.on_connection([&](db::Connection& c) {
    // For x from 1 to 600, x * 7919 modulo the prime 1009 gives distinct numbers, so no id
    // repeats: x = 1 gives m-856, x = 2 gives mé-703, x = 3 gives M-550. Nine days are shared by
    // the matters; '2026-01-05' is a prefix of '2026-01-05 09:00:00', and that of the time ending
    // in .5, so comparing only a fixed length would misplace them. Revisions run from 0 to 4, so a
    // neighbour's revision usually shows. Random order changes only how revision rows are stored,
    // not the expected list.
    ASSERT_TRUE(c.execute_batch(
                     "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 600) "
                     "INSERT INTO matters (id, name, status, created_at, updated_at) "
                     "SELECT CASE x % 3 WHEN 0 THEN 'M-' WHEN 1 THEN 'm-' ELSE 'mé-' END || ((x * 7919) % 1009), "
                     "'Matter ' || x, 'Active', '2026-01-01 09:00:00', "
                     "CASE WHEN x % 50 = 0 THEN '2026-01-05' WHEN x % 70 = 0 THEN '2026-01-05 09:00:00.5' "
                     "ELSE printf('2026-01-%02d 09:00:00', 1 + (x * 31) % 9) END FROM n;"
                     "INSERT INTO domain_revisions (scope_type, scope_id, revision) "
                     "SELECT 'matter', id, rowid % 5 FROM matters WHERE rowid % 11 <> 0 ORDER BY random();"
                     "INSERT INTO domain_revisions (scope_type, scope_id, revision) VALUES ('matter', 'm-none', 1);")
                    .ok());
    // Pairs of id and revision, in list order. The id shows which matter stands at a place, the
    // revision that it was joined with its own row.
    std::vector<std::pair<std::string, std::int64_t>> expected;
    // The inner join drops matters without a revision row as well as the row of m-none, which has
    // no matter. The ORDER BY states the order the query has to keep, with the engine's own
    // comparison of texts.
    auto joined = c.prepare(
        "SELECT m.id, r.revision FROM matters m JOIN domain_revisions r ON r.scope_type = 'matter' "
        "AND r.scope_id = m.id ORDER BY m.updated_at DESC, m.id");
    ASSERT_TRUE(joined.ok());
    // A step has two layers: whether it succeeded, and whether it found a row. The loop ends on
    // either, so the size check after it is what shows that the rows were really read.
    for (auto row = joined.value().step(); row && row.value(); row = joined.value().step()) {
      expected.emplace_back(joined.value().column_text(0), joined.value().column_int64(1));
    }
    // Without this, two empty lists would be equal and the test would pass on nothing. With row
    // ids 1 to 600, the 54 multiples of 11 get no revision, which leaves 546 pairs, well above the
    // limit.
    ASSERT_GT(expected.size(), 500u);

    // The answer is parsed here instead of compared as text, because only membership, order and
    // revisions matter; the table above covers how the fields are written.
    auto answer = read_json(run_repository_query(c, query.value()).value());
    ASSERT_TRUE(answer.ok());
    std::vector<std::pair<std::string, std::int64_t>> listed;
    // A JSON array keeps its order, so the pairs are collected just as the query listed them and
    // must not be sorted before the comparison.
    for (const Json& item : answer.value()["items"]) {
      listed.emplace_back(item["id"].get<std::string>(), item["revision"].get<std::int64_t>());
    }
    // Comparing the vectors checks length, order and pairs at once: a missing or doubled matter,
    // two matters of one time in the wrong order, or a wrong revision each fail.
    EXPECT_EQ(listed, expected);
  });
}

}  // namespace
}  // namespace tessaron::repositories
