// The original workspace tables. Each text is one statement; columns added later are appended by ALTER TABLE,
// so the order of a table's columns is its creation order followed by the added ones.
#include "db/migrations/migration_step.h"
#include "db/migrations/original_tables.h"

namespace tessaron::db::migrations {

// Defined outside the unnamed namespace below, unlike the other table texts, though step 1 runs it
// along with them. Deleting the matter deletes its citations, while deleting the document only
// clears document_id, so a citation outlives its source. SQLite carries out both actions only on
// connections where foreign keys are enabled.
const std::string_view kCreateCitationsV1 =
    "CREATE TABLE IF NOT EXISTS citations ("
    "id TEXT PRIMARY KEY, "
    "matter_id TEXT NOT NULL REFERENCES matters(id) ON DELETE CASCADE, "
    "document_id TEXT REFERENCES documents(id) ON DELETE SET NULL, "
    "section TEXT NOT NULL, "
    "act TEXT NOT NULL, "
    "status TEXT DEFAULT 'active' CHECK (status IN ('active', 'transitional', 'repealed', 'unverified', "
    "'mapping-suggested', 'verified')), "
    "equivalent TEXT, "
    "change_note TEXT, "
    "source_reference TEXT, "
    "created_at TEXT DEFAULT (datetime('now')))";

// The date is stored as text and so compares as text. That follows the calendar only when dates
// are written year first with padded fields: '2024-03-09' sorts before '2024-11-01', but
// '9.3.2024' would sort after both.
const std::string_view kCreateDeadlinesV1 =
    "CREATE TABLE IF NOT EXISTS deadlines ("
    "id TEXT PRIMARY KEY, "
    "matter_id TEXT NOT NULL REFERENCES matters(id) ON DELETE CASCADE, "
    "label TEXT NOT NULL, "
    "deadline_date TEXT NOT NULL, "
    "type TEXT NOT NULL CHECK (type IN ('hearing', 'limitation', 'filing', 'other')), "
    "notified INTEGER DEFAULT 0 CHECK (notified IN (0, 1)))";

namespace {

// The root of the schema: tables that name a matter with ON DELETE CASCADE lose their rows along
// with it. CHECK compares case, so 'Active' is accepted and 'active' refused. The default of
// updated_at applies on insert alone; an UPDATE has to set the column itself.
constexpr std::string_view kV1CreateMatters =
    "CREATE TABLE IF NOT EXISTS matters ("
    "id TEXT PRIMARY KEY, "
    "name TEXT NOT NULL, "
    "client_name TEXT, "
    "court TEXT, "
    "case_number TEXT, "
    "category TEXT, "
    "status TEXT DEFAULT 'Active' CHECK (status IN ('Active', 'Disposed', 'Pending')), "
    "created_at TEXT DEFAULT (datetime('now')), "
    "updated_at TEXT DEFAULT (datetime('now')))";

// The path is unique over the whole table, not within a matter, so one path can belong to one
// matter at a time. Adding it to a second matter fails on the constraint.
constexpr std::string_view kV1CreateDocuments =
    "CREATE TABLE IF NOT EXISTS documents ("
    "id TEXT PRIMARY KEY, "
    "matter_id TEXT NOT NULL REFERENCES matters(id) ON DELETE CASCADE, "
    "path TEXT UNIQUE NOT NULL, "
    "name TEXT NOT NULL, "
    "extension TEXT NOT NULL, "
    "size_bytes INTEGER NOT NULL, "
    "fingerprint TEXT NOT NULL, "
    "needs_ocr INTEGER DEFAULT 0 CHECK (needs_ocr IN (0, 1)), "
    "ingested_at TEXT DEFAULT (datetime('now')))";

// An event keeps its description and source_reference when its document is deleted; only the link
// becomes NULL.
constexpr std::string_view kV1CreateChronology =
    "CREATE TABLE IF NOT EXISTS chronology ("
    "id TEXT PRIMARY KEY, "
    "matter_id TEXT NOT NULL REFERENCES matters(id) ON DELETE CASCADE, "
    "document_id TEXT REFERENCES documents(id) ON DELETE SET NULL, "
    "event_date TEXT NOT NULL, "
    "event_description TEXT NOT NULL, "
    "source_reference TEXT, "
    "created_at TEXT DEFAULT (datetime('now')))";

// The note names no document, so deleting documents leaves it untouched; it goes only with its
// matter.
constexpr std::string_view kV1CreateResearchNotes =
    "CREATE TABLE IF NOT EXISTS research_notes ("
    "id TEXT PRIMARY KEY, "
    "matter_id TEXT NOT NULL REFERENCES matters(id) ON DELETE CASCADE, "
    "content TEXT NOT NULL, "
    "citations_json TEXT, "
    "source TEXT NOT NULL, "
    "created_at TEXT DEFAULT (datetime('now')))";

// The table sets no uniqueness on version_number, so keeping the numbers distinct within a matter
// is up to the code that writes them.
constexpr std::string_view kV1CreateDraftVersions =
    "CREATE TABLE IF NOT EXISTS draft_versions ("
    "id TEXT PRIMARY KEY, "
    "matter_id TEXT NOT NULL REFERENCES matters(id) ON DELETE CASCADE, "
    "title TEXT NOT NULL, "
    "content TEXT NOT NULL, "
    "word_count INTEGER NOT NULL, "
    "version_number INTEGER NOT NULL, "
    "saved_at TEXT DEFAULT (datetime('now')))";

// Status values here are lower case and hyphenated ('in-progress'), unlike the capitalised ones of
// matters. is_active is a flag of the single row; the table does not tie it to status or to other
// tasks.
constexpr std::string_view kV1CreateTasks =
    "CREATE TABLE IF NOT EXISTS tasks ("
    "id TEXT PRIMARY KEY, "
    "matter_id TEXT NOT NULL REFERENCES matters(id) ON DELETE CASCADE, "
    "phase TEXT NOT NULL, "
    "title TEXT NOT NULL, "
    "description TEXT, "
    "status TEXT DEFAULT 'pending' CHECK (status IN ('pending', 'in-progress', 'completed')), "
    "is_active INTEGER DEFAULT 0 CHECK (is_active IN (0, 1)))";

constexpr std::string_view kV1CreateParties =
    "CREATE TABLE IF NOT EXISTS parties ("
    "id TEXT PRIMARY KEY, "
    "matter_id TEXT NOT NULL REFERENCES matters(id) ON DELETE CASCADE, "
    "name TEXT NOT NULL, "
    "role TEXT NOT NULL CHECK (role IN ('Petitioner', 'Respondent', 'Accused', 'Complainant', 'Other')), "
    "contact_info TEXT)";

// Deleting a party keeps its witnesses and clears associated_party_id. The score may be left out,
// since a CHECK that yields NULL passes; 1 to 5 are accepted, 0 and 6 refused.
constexpr std::string_view kV1CreateWitnesses =
    "CREATE TABLE IF NOT EXISTS witnesses ("
    "id TEXT PRIMARY KEY, "
    "matter_id TEXT NOT NULL REFERENCES matters(id) ON DELETE CASCADE, "
    "name TEXT NOT NULL, "
    "associated_party_id TEXT REFERENCES parties(id) ON DELETE SET NULL, "
    "testimony_summary TEXT, "
    "credibility_score INTEGER CHECK (credibility_score BETWEEN 1 AND 5))";

// An exhibit stays on record without its document, which is why description is required and
// document_id is not.
constexpr std::string_view kV1CreateEvidence =
    "CREATE TABLE IF NOT EXISTS evidence ("
    "id TEXT PRIMARY KEY, "
    "matter_id TEXT NOT NULL REFERENCES matters(id) ON DELETE CASCADE, "
    "document_id TEXT REFERENCES documents(id) ON DELETE SET NULL, "
    "exhibit_number TEXT, "
    "description TEXT NOT NULL, "
    "admissibility_status TEXT DEFAULT 'marked' CHECK (admissibility_status IN ('marked', 'proved', 'objected')))";

// Nodes carry no matter_id, so deleting a matter does not cascade to them. Whatever removes a
// matter's nodes has to find them by other means.
constexpr std::string_view kV1CreateGraphNodes =
    "CREATE TABLE IF NOT EXISTS graph_nodes ("
    "id TEXT PRIMARY KEY, "
    "type TEXT NOT NULL CHECK (type IN ('Matter', 'Document', 'Party', 'Witness', 'Event', 'Citation', "
    "'Provision')), "
    "label TEXT NOT NULL, "
    "properties_json TEXT)";

// An edge disappears with the node at either end. The unique triple allows several relationships
// between the same two nodes, and the same relationship in the opposite direction, but not an
// exact repeat: A SUPPORTS B and B SUPPORTS A can stand together.
constexpr std::string_view kV1CreateGraphEdges =
    "CREATE TABLE IF NOT EXISTS graph_edges ("
    "id TEXT PRIMARY KEY, "
    "source_node_id TEXT NOT NULL REFERENCES graph_nodes(id) ON DELETE CASCADE, "
    "target_node_id TEXT NOT NULL REFERENCES graph_nodes(id) ON DELETE CASCADE, "
    "relationship_type TEXT NOT NULL CHECK (relationship_type IN ('APPEARS_IN', 'REFERENCES', 'SUPPORTS', "
    "'CONTRADICTS', 'FILED_BEFORE', 'RELATED_TO')), "
    "weight REAL DEFAULT 1.0, "
    "properties_json TEXT, "
    "UNIQUE (source_node_id, target_node_id, relationship_type))";

// SQLite does not index a foreign key column by itself. Without this index, deleting a matter
// would scan all of documents to find the rows to cascade to.
constexpr std::string_view kV1IndexDocuments =
    "CREATE INDEX IF NOT EXISTS idx_documents_matter ON documents(matter_id)";
// Column order matters: the index serves a search by matter, by matter and act, or by all three,
// but not a direct lookup by section alone.
constexpr std::string_view kV1IndexCitations =
    "CREATE INDEX IF NOT EXISTS idx_citations_lookup ON citations(matter_id, act, section)";
// With the matter fixed, the entries already lie in date order, so a timeline can be read without
// a sort. The deadlines index below works the same way.
constexpr std::string_view kV1IndexChronology =
    "CREATE INDEX IF NOT EXISTS idx_chronology_timeline ON chronology(matter_id, event_date)";
constexpr std::string_view kV1IndexDeadlines =
    "CREATE INDEX IF NOT EXISTS idx_deadlines_lookup ON deadlines(matter_id, deadline_date)";

// The matter's id is itself the primary key, so a matter has at most one brief, and saving a new
// one must update or replace the row.
constexpr std::string_view kV2CreateMatterBriefs =
    "CREATE TABLE IF NOT EXISTS matter_briefs ("
    "matter_id TEXT PRIMARY KEY REFERENCES matters(id) ON DELETE CASCADE, "
    "summary TEXT NOT NULL, "
    "current_status TEXT NOT NULL, "
    "active_risks_json TEXT NOT NULL, "
    "open_questions_json TEXT NOT NULL, "
    "research_summary TEXT, "
    "updated_at TEXT DEFAULT (datetime('now')))";

// ALTER TABLE ADD COLUMN has no IF NOT EXISTS form, so unlike the CREATE statements this fails if
// it runs twice on one database. Matters that already exist read as 'None', a text and not NULL,
// which the CHECK list therefore has to contain.
constexpr std::string_view kV3AddOutcome =
    "ALTER TABLE matters ADD COLUMN outcome TEXT DEFAULT 'None' "
    "CHECK (outcome IN ('Won', 'Lost', 'Settled', 'Withdrawn', 'None'))";
// No default: matters that already exist read as NULL here and in judge_notes.
constexpr std::string_view kV3AddOpposingCounsel = "ALTER TABLE matters ADD COLUMN opposing_counsel TEXT";
constexpr std::string_view kV3AddJudgeNotes = "ALTER TABLE matters ADD COLUMN judge_notes TEXT";
// Belongs to a workspace path and not to a matter, so its rows stay when matters are deleted.
constexpr std::string_view kV3CreatePracticeInsights =
    "CREATE TABLE IF NOT EXISTS practice_insights ("
    "id TEXT PRIMARY KEY, "
    "workspace_path TEXT NOT NULL, "
    "aggregated_stats_json TEXT NOT NULL, "
    "strategic_insights_json TEXT NOT NULL, "
    "created_at TEXT DEFAULT (datetime('now')), "
    "updated_at TEXT DEFAULT (datetime('now')))";
// Not a unique index: one workspace path may have several rows.
constexpr std::string_view kV3IndexPracticeInsights =
    "CREATE INDEX IF NOT EXISTS idx_practice_insights_workspace ON practice_insights(workspace_path)";

// Values are text whatever they mean, so numbers and flags must be converted by the code that
// reads and writes them.
constexpr std::string_view kV4CreateAppSettings =
    "CREATE TABLE IF NOT EXISTS app_settings ("
    "key TEXT PRIMARY KEY, "
    "value TEXT NOT NULL)";

constexpr std::string_view kV5CreateClients =
    "CREATE TABLE IF NOT EXISTS clients ("
    "id TEXT PRIMARY KEY, "
    "name TEXT NOT NULL, "
    "email TEXT, "
    "phone TEXT, "
    "company TEXT, "
    "address TEXT, "
    "created_at TEXT DEFAULT (datetime('now')))";
// total_amount is stored, not computed: 2 units at 100 become 200 only if the writer puts 200
// there, and a later change of quantity or rate does not alter it.
constexpr std::string_view kV5CreateBillingEntries =
    "CREATE TABLE IF NOT EXISTS billing_entries ("
    "id TEXT PRIMARY KEY, "
    "matter_id TEXT NOT NULL REFERENCES matters(id) ON DELETE CASCADE, "
    "description TEXT NOT NULL, "
    "entry_type TEXT NOT NULL CHECK (entry_type IN ('Time', 'Expense', 'FlatFee')), "
    "quantity REAL NOT NULL, "
    "rate REAL NOT NULL, "
    "total_amount REAL NOT NULL, "
    "entry_date TEXT NOT NULL, "
    "status TEXT DEFAULT 'Unbilled' CHECK (status IN ('Unbilled', 'Billed', 'Paid')), "
    "created_at TEXT DEFAULT (datetime('now')))";
// invoice_number is unique across all matters, so numbering cannot start again for each one. No
// column links an invoice to the billing entries it covers.
constexpr std::string_view kV5CreateInvoices =
    "CREATE TABLE IF NOT EXISTS invoices ("
    "id TEXT PRIMARY KEY, "
    "matter_id TEXT NOT NULL REFERENCES matters(id) ON DELETE CASCADE, "
    "invoice_number TEXT UNIQUE NOT NULL, "
    "issue_date TEXT NOT NULL, "
    "due_date TEXT NOT NULL, "
    "tax_rate REAL DEFAULT 0.0, "
    "discount REAL DEFAULT 0.0, "
    "total_billed REAL NOT NULL, "
    "status TEXT DEFAULT 'Draft' CHECK (status IN ('Draft', 'Sent', 'Paid', 'Overdue')), "
    "created_at TEXT DEFAULT (datetime('now')))";
// The column has no default because, with foreign keys enabled, SQLite refuses to add a REFERENCES
// column whose default is not NULL. Deleting a client keeps its matters and clears the link.
constexpr std::string_view kV5AddClientId =
    "ALTER TABLE matters ADD COLUMN client_id TEXT REFERENCES clients(id) ON DELETE SET NULL";

// Audit events have no foreign keys: they outlive the records they name.
constexpr std::string_view kV6CreateAuditEvents =
    "CREATE TABLE IF NOT EXISTS audit_events ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "event_id TEXT UNIQUE NOT NULL, "
    "matter_id TEXT, "
    "actor_type TEXT NOT NULL, "
    "actor_id TEXT, "
    "event_type TEXT NOT NULL, "
    "entity_type TEXT NOT NULL, "
    "entity_id TEXT, "
    "payload_json TEXT NOT NULL DEFAULT '{}', "
    "created_at TEXT NOT NULL DEFAULT (datetime('now')))";
// Gives a matter's events newest first. datetime('now') counts whole seconds, so events of the
// same second need the ascending id to tell their order.
constexpr std::string_view kV6IndexAuditEvents =
    "CREATE INDEX IF NOT EXISTS idx_audit_events_matter ON audit_events(matter_id, created_at DESC)";

// scope_key is the primary key, so each scope holds one recovery copy, and a second save must
// overwrite the first instead of adding a row.
constexpr std::string_view kV9CreateDraftRecovery =
    "CREATE TABLE IF NOT EXISTS draft_recovery ("
    "scope_key TEXT PRIMARY KEY, "
    "matter_id TEXT NOT NULL REFERENCES matters(id) ON DELETE CASCADE, "
    "title TEXT NOT NULL, "
    "content TEXT NOT NULL, "
    "saved_at TEXT NOT NULL DEFAULT (datetime('now')))";
// The primary key does not help a search by matter, which both a listing and the cascade from
// matters need.
constexpr std::string_view kV9IndexDraftRecovery =
    "CREATE INDEX IF NOT EXISTS idx_draft_recovery_matter ON draft_recovery(matter_id)";

// Unlike graph_nodes, these rows belong to a matter and are deleted with it, and node_type takes
// any text. Left out, summary and details are empty texts rather than NULL, and x and y are 0.
constexpr std::string_view kV11CreateManualGraphNodes =
    "CREATE TABLE IF NOT EXISTS manual_graph_nodes ("
    "id TEXT PRIMARY KEY, "
    "matter_id TEXT NOT NULL REFERENCES matters(id) ON DELETE CASCADE, "
    "node_type TEXT NOT NULL, "
    "label TEXT NOT NULL, "
    "summary TEXT NOT NULL DEFAULT '', "
    "details TEXT NOT NULL DEFAULT '', "
    "x REAL NOT NULL DEFAULT 0, "
    "y REAL NOT NULL DEFAULT 0, "
    "created_at TEXT NOT NULL DEFAULT (datetime('now')))";
// The node ids of an edge carry no foreign key.
constexpr std::string_view kV11CreateManualGraphEdges =
    "CREATE TABLE IF NOT EXISTS manual_graph_edges ("
    "id TEXT PRIMARY KEY, "
    "matter_id TEXT NOT NULL REFERENCES matters(id) ON DELETE CASCADE, "
    "source_node_id TEXT NOT NULL, "
    "target_node_id TEXT NOT NULL, "
    "relationship_type TEXT NOT NULL, "
    "label TEXT NOT NULL DEFAULT '', "
    "created_at TEXT NOT NULL DEFAULT (datetime('now')), "
    "UNIQUE (matter_id, source_node_id, target_node_id, relationship_type))";
// Serves the cascade from matters as well as loading the nodes of one matter.
constexpr std::string_view kV11IndexManualGraphNodes =
    "CREATE INDEX IF NOT EXISTS idx_manual_graph_nodes_matter ON manual_graph_nodes(matter_id)";
constexpr std::string_view kV11IndexManualGraphEdges =
    "CREATE INDEX IF NOT EXISTS idx_manual_graph_edges_matter ON manual_graph_edges(matter_id)";

}  // namespace

// Within a step, a table comes before the indexes on it, since CREATE INDEX fails on a missing
// table. Versions 7, 8, 10 and 12 carry no statements but keep their entries, so the numbers run
// from 1 to 12 without a gap. The views point at string literals, which live as long as the
// program, so the returned steps can be kept or copied freely.
std::vector<MigrationStep> migrations_v01_v12() {
  return {
      {1,
       {kV1CreateMatters, kV1CreateDocuments, kCreateCitationsV1, kV1CreateChronology, kV1CreateResearchNotes,
        kV1CreateDraftVersions, kV1CreateTasks, kCreateDeadlinesV1, kV1CreateParties, kV1CreateWitnesses,
        kV1CreateEvidence, kV1CreateGraphNodes, kV1CreateGraphEdges, kV1IndexDocuments, kV1IndexCitations,
        kV1IndexChronology, kV1IndexDeadlines},
       {}},
      {2, {kV2CreateMatterBriefs}, {}},
      {3, {kV3AddOutcome, kV3AddOpposingCounsel, kV3AddJudgeNotes, kV3CreatePracticeInsights, kV3IndexPracticeInsights}, {}},
      {4, {kV4CreateAppSettings}, {}},
      {5, {kV5CreateClients, kV5CreateBillingEntries, kV5CreateInvoices, kV5AddClientId}, {}},
      {6, {kV6CreateAuditEvents, kV6IndexAuditEvents}, {}},
      {7, {}, {}},
      {8, {}, {}},
      {9, {kV9CreateDraftRecovery, kV9IndexDraftRecovery}, {}},
      {10, {}, {}},
      {11, {kV11CreateManualGraphNodes, kV11CreateManualGraphEdges, kV11IndexManualGraphNodes, kV11IndexManualGraphEdges}, {}},
      {12, {}, {}},
  };
}

}  // namespace tessaron::db::migrations
