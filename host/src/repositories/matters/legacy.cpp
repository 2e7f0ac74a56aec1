// The legacy matter import: one matter of the earlier single-matter edition with every list it kept. The
// whole payload is checked before anything is written, in a fixed order, and then written in one go inside
// the dispatcher's transaction, whose rollback undoes everything when one statement fails. A refusal or a
// failed write that concerns one item of a list names it (list, position, id) in the error.
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/record_checks.h"
#include "common/sha256.h"
#include "repositories/artefact_repository/artefact_repository.h"
#include "repositories/matters/matters_internal.h"
#include "repositories/workflow/workflow.h"

namespace tessaron::repositories::matters {

namespace {

// Holds for each list but documents, which has its own limit. A list of exactly 2,000 items
// passes.
constexpr std::size_t kLegacyListMax = 2'000;
// Limits both plain texts and the JSON text of arrays and objects such as the brief's risks and
// the draft metadata. The limits that follow count bytes, so a non-ASCII character uses more than
// one.
constexpr std::size_t kLongTextMaxBytes = 100'000;
constexpr std::size_t kTextMaxBytes = 10'000;
constexpr std::size_t kNumberMaxBytes = 1'000;
// Dates and times are held to this length and not parsed as calendar values, so a text that is no
// date is stored as it came.
constexpr std::size_t kTimeMaxBytes = 100;
constexpr std::size_t kDraftContentMaxBytes = 1'500'000;

using Checked = Status<RepositoryError>;
// Exact texts; the views point into the payload, which outlives the command.
using TextSet = std::unordered_set<std::string_view>;

// ---- Statements (fixed text; values bound) ----

constexpr std::string_view kInsertParty =
    "INSERT INTO parties (id, matter_id, name, role, contact_info) VALUES (?1, ?2, ?3, ?4, ?5)";
// The associated party must already be a row of the same import, which is why the parties are
// written before the witnesses.
constexpr std::string_view kInsertWitness =
    "INSERT INTO witnesses (id, matter_id, name, associated_party_id, testimony_summary, credibility_score) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// The snapshot id bound here comes from the documents just inserted; the evidence payload gives
// only the document id.
constexpr std::string_view kInsertEvidence =
    "INSERT INTO evidence (id, matter_id, document_id, source_snapshot_id, exhibit_number, description, "
    "admissibility_status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr std::string_view kInsertChronology =
    "INSERT INTO chronology (id, matter_id, document_id, event_date, event_description, source_reference) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr std::string_view kInsertCitation =
    "INSERT INTO citations (id, matter_id, document_id, source_snapshot_id, section, act, status, equivalent, "
    "change_note, source_reference) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
constexpr std::string_view kInsertDeadline =
    "INSERT INTO deadlines (id, matter_id, label, deadline_date, type, notified) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr std::string_view kInsertResearchNote =
    "INSERT INTO research_notes (id, matter_id, content, citations_json, source, created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, COALESCE(?6, datetime('now')))";
constexpr std::string_view kInsertBillingEntry =
    "INSERT INTO billing_entries (id, matter_id, description, entry_type, quantity, rate, total_amount, entry_date, "
    "status, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, COALESCE(?10, datetime('now')))";
constexpr std::string_view kInsertInvoice =
    "INSERT INTO invoices (id, matter_id, invoice_number, issue_date, due_date, tax_rate, discount, total_billed, "
    "status, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, COALESCE(?10, datetime('now')))";
// The row has no id of its own; the matter id identifies the brief, and an import carries at most
// one.
constexpr std::string_view kInsertBrief =
    "INSERT INTO matter_briefs (matter_id, summary, current_status, active_risks_json, open_questions_json, "
    "research_summary, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, COALESCE(?7, datetime('now')))";
// The kind is fixed, and the current version is left out because no version exists yet;
// kSetCurrentVersion fills it in after the versions are written.
constexpr std::string_view kInsertArtefact =
    "INSERT INTO artefacts (id, matter_id, kind, title, created_at, updated_at) "
    "VALUES (?1, ?2, 'legal-draft', ?3, COALESCE(?4, datetime('now')), COALESCE(?5, datetime('now')))";
constexpr std::string_view kInsertArtefactVersion =
    "INSERT INTO artefact_versions (id, artefact_id, version_number, title, content, content_format, word_count, "
    "content_hash, metadata_json, created_by, created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, COALESCE(?11, datetime('now')))";
constexpr std::string_view kSetCurrentVersion = "UPDATE artefacts SET current_version_id = ?2 WHERE id = ?1";

// ---- Shared steps ----

Checked invalid(std::string message) { return fail(repository_validation_error(std::move(message))); }

// Runs `step` on each item in order; the first failure names its item.
template <class Item, class Step>
Checked each_item(std::string_view list, const std::vector<Item>& items, Step&& step) {
  // The position handed on counts from zero: a failure on the third party is reported with the
  // list "parties", position 2 and that party's id. Item needs an `id` member, and no item after
  // the failed one is visited.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (auto done = step(items[i]); !done) return fail(with_record(std::move(done).error(), list, i, items[i].id));
  }
  return ok_unit();
}

// Each id an identifier under "<list>.id" and new in its list; the ids go to `ids` when asked for.
template <class Item>
Checked validate_legacy_ids(std::string_view list, const std::vector<Item>& items, TextSet* ids = nullptr) {
  // The set holds views of the items' own id texts, so it stays valid only as long as the list
  // does. Ids are compared byte for byte; "A1" and "a1" are two ids.
  TextSet seen;
  seen.reserve(items.size());
  const std::string field = std::string(list) + ".id";
  auto checked = each_item(list, items, [&](const Item& item) -> Checked {
    if (auto c = as_validation(require_identifier(item.id, field)); !c) return c;
    if (!seen.insert(item.id).second) return invalid(std::string(list) + " ids must be unique");
    return ok_unit();
  });
  // The set is handed over even when a check failed and then holds only the ids seen so far, so a
  // caller must look at the result before it uses the set.
  if (ids) *ids = std::move(seen);
  return checked;
}

// A present value new in the set (which takes it); else "<field> must be unique".
Checked require_unique_value(TextSet& set, const std::optional<std::string>& value, std::string_view field) {
  // An absent value passes and leaves the set alone, so several items may lack one. The set keeps
  // a view of the text, so `value` must belong to the payload; a temporary would leave the view
  // dangling.
  if (!value || set.insert(*value).second) return ok_unit();
  return invalid(std::string(field) + " must be unique");
}

// A link may be absent, but one that is given must name a document of this same import. The
// database is not asked, so the id of a document stored earlier is refused.
Checked require_imported_document_id(const std::optional<std::string>& document_id, const TextSet& documents) {
  if (!document_id || documents.contains(*document_id)) return ok_unit();
  return invalid("documentId is not in imported documents");
}

// Finite and not below zero (negative zero passes).
Checked require_amounts(std::initializer_list<double> amounts) {
  for (double amount : amounts) {
    // The test for finite values is needed beside the comparison, because NaN < 0 is false and NaN
    // would otherwise pass.
    if (!std::isfinite(amount) || amount < 0) return invalid("numeric values must be finite and nonnegative");
  }
  return ok_unit();
}

// The compact JSON text of the value under the cap.
RepositoryResult<std::string> json_text(const Json& value, std::string_view field, std::size_t cap) {
  // The checks and the writes both build the text through this function with the same cap, so a
  // value that passed its check gives the same text when it is stored.
  auto text = json_field_text(value, field, cap);
  if (!text) return fail(repository_validation_error(std::move(text).error()));
  return std::move(text).value();
}

// Builds the text only to learn whether it can be made within the cap, then drops it; the write
// step builds it again.
Checked require_json_text(const Json& value, std::string_view field, std::size_t cap) {
  auto text = json_text(value, field, cap);
  if (!text) return fail(std::move(text).error());
  return ok_unit();
}

// The number of changed rows is dropped. Database errors keep their kind here, and each_item adds
// the item where the statement belongs to one.
template <class... Values>
Checked run(db::Connection& connection, std::string_view sql, const Values&... values) {
  auto ran = statements::execute(connection, sql, values...);
  if (!ran) return fail(std::move(ran).error());
  return ok_unit();
}

// Filled by position in the order of DocumentInput. The values this type has no place for, such as
// the carried ids and the creation time, go through preserved_values_of.
DocumentInput legacy_document_fields(const LegacyDocumentInput& d) {
  return DocumentInput{d.id, d.path, d.name, d.size_bytes, d.fingerprint, d.mime_type, d.needs_ocr, d.kind};
}

// The order must follow PreservedDocumentValues. A member the payload lacks stays empty, and
// insert_document_records then generates the id or falls back to the fingerprint or the present
// time.
PreservedDocumentValues preserved_values_of(const LegacyDocumentInput& d) {
  return PreservedDocumentValues{d.version_id, d.source_id, d.source_snapshot_id, d.content_hash, d.created_at};
}

// ---- Checks, in the order in which they run ----

Checked check_item_limits(const LegacyMatterImport& p) {
  // Runs ahead of the item checks so that their loops and sets work on lists of bounded length.
  // Tasks meet a second limit, kWorkflowTasksMax, in check_tasks.
  const std::pair<std::string_view, std::size_t> lists[] = {
      {"chronology", p.chronology.size()},   {"citations", p.citations.size()},
      {"deadlines", p.deadlines.size()},     {"researchNotes", p.research_notes.size()},
      {"tasks", p.tasks.size()},             {"draftHistory", p.draft_history.size()},
      {"parties", p.parties.size()},         {"witnesses", p.witnesses.size()},
      {"evidence", p.evidence.size()},       {"billingEntries", p.billing_entries.size()},
      {"invoices", p.invoices.size()},
  };
  if (p.documents.size() > kMatterDocumentsMax) return invalid("documents has too many items");
  for (const auto& [list, size] : lists) {
    if (size > kLegacyListMax) return invalid(std::string(list) + " has too many items");
  }
  return ok_unit();
}

// Fills party_ids for check_witnesses, which therefore has to run later.
Checked check_parties(const std::vector<LegacyPartyInput>& parties, TextSet& party_ids) {
  if (auto c = validate_legacy_ids("parties", parties, &party_ids); !c) return c;
  return each_item("parties", parties, [](const LegacyPartyInput& party) -> Checked {
    if (auto c = require_texts({{party.name, "party.name"}}); !c) return c;
    if (auto c = require_allowed_value(party.role, {"Petitioner", "Respondent", "Accused", "Complainant", "Other"},
                                       "party.role");
        !c) {
      return c;
    }
    return require_at_most_bytes({{party.contact_info, "party.contactInfo"}}, kLongTextMaxBytes);
  });
}

Checked check_witnesses(const std::vector<LegacyWitnessInput>& witnesses, const TextSet& party_ids) {
  if (auto c = validate_legacy_ids("witnesses", witnesses); !c) return c;
  return each_item("witnesses", witnesses, [&](const LegacyWitnessInput& witness) -> Checked {
    if (auto c = require_texts({{witness.name, "witness.name"}}); !c) return c;
    if (auto c = require_at_most_bytes({{witness.testimony_summary, "witness.testimonySummary"}}, kLongTextMaxBytes);
        !c) {
      return c;
    }
    // The party may be absent; when given it must be one of this payload's parties, whichever
    // place it has in their list.
    if (witness.associated_party_id && !party_ids.contains(*witness.associated_party_id)) {
      return invalid("witness associatedPartyId is not in imported parties");
    }
    const auto& score = witness.credibility_score;
    // The score is optional and runs from 1 to 5 with both ends allowed: 0 and 6 are refused, and
    // an absent one is stored as null.
    if (score && (*score < 1 || *score > 5)) return invalid("witness credibilityScore is invalid");
    return ok_unit();
  });
}

// The link to the document is not tested here, as the document ids are not collected yet;
// check_evidence_documents does that later. A fault in an evidence text is therefore reported
// before any fault in a document.
Checked check_evidence(const std::vector<LegacyEvidenceInput>& evidence) {
  if (auto c = validate_legacy_ids("evidence", evidence); !c) return c;
  return each_item("evidence", evidence, [](const LegacyEvidenceInput& item) -> Checked {
    if (auto c = require_texts({{item.description, "evidence.description"}}); !c) return c;
    if (auto c = require_at_most_bytes({{item.exhibit_number, "evidence.exhibitNumber"}}, kTextMaxBytes); !c) return c;
    return require_allowed_value(item.admissibility_status, {"unmarked", "marked", "proved", "objected"},
                                 "evidence admissibilityStatus");
  });
}

Checked check_billing_entries(const std::vector<LegacyBillingEntryInput>& entries) {
  if (auto c = validate_legacy_ids("billingEntries", entries); !c) return c;
  return each_item("billingEntries", entries, [](const LegacyBillingEntryInput& entry) -> Checked {
    if (auto c = require_texts({{entry.description, "billingEntry.description"}}); !c) return c;
    if (auto c = require_bounded_text(entry.entry_date, "billingEntry.entryDate", kTimeMaxBytes); !c) return c;
    if (auto c = require_optional_bounded_text(entry.created_at, "billingEntry.createdAt", kTimeMaxBytes); !c) return c;
    // Each amount is tested by itself. The total is not compared with quantity times rate, so 2,
    // 100 and 150 pass together and are stored as given.
    if (auto c = require_amounts({entry.quantity, entry.rate, entry.total_amount}); !c) return c;
    // The field name is left empty because the errors of these two tests are dropped in favour of
    // one message that covers both.
    if (!require_allowed_value(entry.entry_type, {"Time", "Expense", "FlatFee"}, "") ||
        !require_allowed_value(entry.status, {"Unbilled", "Billed", "Paid"}, "")) {
      return invalid("billing entry type or status is invalid");
    }
    return ok_unit();
  });
}

Checked check_invoices(const std::vector<LegacyInvoiceInput>& invoices) {
  if (auto c = validate_legacy_ids("invoices", invoices); !c) return c;
  TextSet numbers;
  numbers.reserve(invoices.size());
  return each_item("invoices", invoices, [&](const LegacyInvoiceInput& invoice) -> Checked {
    if (auto c = require_bounded_text(invoice.invoice_number, "invoice.invoiceNumber", kNumberMaxBytes); !c) return c;
    if (auto c = require_bounded_text(invoice.issue_date, "invoice.issueDate", kTimeMaxBytes); !c) return c;
    if (auto c = require_bounded_text(invoice.due_date, "invoice.dueDate", kTimeMaxBytes); !c) return c;
    if (auto c = require_optional_bounded_text(invoice.created_at, "invoice.createdAt", kTimeMaxBytes); !c) return c;
    if (auto c = require_amounts({invoice.tax_rate, invoice.discount, invoice.total_billed}); !c) return c;
    // Numbers are compared as exact text within this import: "INV-1" and "inv-1" are different,
    // and a second "INV-1" is refused even when its id is new.
    if (!numbers.insert(invoice.invoice_number).second) return invalid("invoice numbers must be unique");
    return require_allowed_value(invoice.status, {"Draft", "Sent", "Paid", "Overdue"}, "invoice.status");
  });
}

// A payload without a brief passes, and import_legacy_matter then writes no brief row.
Checked check_brief(const std::optional<LegacyMatterBriefInput>& brief) {
  if (!brief) return ok_unit();
  if (auto c = require_at_most_bytes({{brief->summary, "matterBrief.summary"},
                                      {brief->current_status, "matterBrief.currentStatus"},
                                      {brief->research_summary, "matterBrief.researchSummary"}},
                                     kLongTextMaxBytes);
      !c) {
    return c;
  }
  // The type is tested before the length, since a JSON object or string would also turn into text
  // and could pass the cap.
  if (!brief->active_risks.is_array() || !brief->open_questions.is_array()) {
    return invalid("matter brief risks and questions must be arrays");
  }
  if (auto c = require_json_text(brief->active_risks, "matterBrief.activeRisks", kLongTextMaxBytes); !c) return c;
  if (auto c = require_json_text(brief->open_questions, "matterBrief.openQuestions", kLongTextMaxBytes); !c) return c;
  return require_optional_bounded_text(brief->updated_at, "matterBrief.updatedAt", kTimeMaxBytes);
}

// The ids of the documents and the source snapshot ids that the documents list gives.
struct ImportedDocuments {
  TextSet ids;
  // Holds only the snapshot ids that the documents carry. One generated during the insert is never
  // in it, so a citation cannot refer to it.
  TextSet snapshot_ids;
};

// Fills `imported` for the evidence, chronology and citation checks. Ids, paths and carried ids
// must each be new within this payload; stored rows are not consulted.
Checked check_documents(const std::vector<LegacyDocumentInput>& documents, ImportedDocuments& imported) {
  TextSet paths, version_ids, source_ids;
  for (TextSet* set : {&imported.ids, &paths, &version_ids, &source_ids, &imported.snapshot_ids}) {
    set->reserve(documents.size());
  }
  return each_item("documents", documents, [&](const LegacyDocumentInput& document) -> Checked {
    if (auto c = validate_document_input(legacy_document_fields(document)); !c) return c;
    // Paths are compared as written, without resolving them: "a/b.pdf" and "a/./b.pdf" count as
    // two paths.
    if (!imported.ids.insert(document.id).second || !paths.insert(document.path).second) {
      return invalid("document ids and paths must be unique");
    }
    if (auto c = require_unique_value(version_ids, document.version_id, "document version ids"); !c) return c;
    if (auto c = require_unique_value(source_ids, document.source_id, "source ids"); !c) return c;
    if (auto c = require_unique_value(imported.snapshot_ids, document.source_snapshot_id, "source snapshot ids"); !c) {
      return c;
    }
    // insert_document_records makes the same checks again for each document. They are made here as
    // well so that a bad value is refused before the matter row or any other document is written.
    if (auto c = require_optional_identifier(document.version_id, "document.versionId"); !c) return c;
    if (auto c = require_optional_identifier(document.source_id, "document.sourceId"); !c) return c;
    if (auto c = require_optional_identifier(document.source_snapshot_id, "document.sourceSnapshotId"); !c) return c;
    if (auto c = require_optional_bounded_text(document.content_hash, "document.contentHash", kNumberMaxBytes); !c) {
      return c;
    }
    return require_optional_bounded_text(document.created_at, "document.createdAt", kTimeMaxBytes);
  });
}

// Evidence must name a document, unlike chronology and citations, where the link may be absent:
// its row also takes that document's snapshot id, which cannot be found otherwise.
Checked check_evidence_documents(const std::vector<LegacyEvidenceInput>& evidence, const TextSet& documents) {
  return each_item("evidence", evidence, [&](const LegacyEvidenceInput& item) -> Checked {
    if (documents.contains(item.document_id)) return ok_unit();
    return invalid("evidence documentId is not in imported documents");
  });
}

// Needs the ids gathered by check_documents. An entry without a document passes, one with an
// unknown document does not.
Checked check_chronology(const std::vector<LegacyChronologyInput>& chronology, const TextSet& documents) {
  if (auto c = validate_legacy_ids("chronology", chronology); !c) return c;
  return each_item("chronology", chronology, [&](const LegacyChronologyInput& entry) -> Checked {
    if (auto c = require_bounded_text(entry.date, "chronology.date", kTimeMaxBytes); !c) return c;
    if (auto c = require_texts({{entry.event, "chronology.event"}, {entry.source_reference, "chronology.sourceReference"}});
        !c) {
      return c;
    }
    return require_imported_document_id(entry.document_id, documents);
  });
}

Checked validate_legacy_citation(const LegacyCitationInput& citation, const ImportedDocuments& imported) {
  if (auto c = require_at_most_bytes({{citation.section, "citation.section"},
                                      {citation.act, "citation.act"},
                                      {citation.equivalent, "citation.equivalent"},
                                      {citation.change_note, "citation.changeNote"},
                                      {citation.source_reference, "citation.sourceReference"}},
                                     kTextMaxBytes);
      !c) {
    return c;
  }
  // Section and act are tested twice: the block above limits their length as it does for all five
  // texts, and this one puts the text requirement on these two alone.
  if (auto c = require_texts({{citation.section, "citation.section"}, {citation.act, "citation.act"}}); !c) return c;
  if (auto c = require_allowed_value(citation.status,
                                     {"active", "transitional", "repealed", "unverified", "mapping-suggested",
                                      "verified", "rejected"},
                                     "citation.status");
      !c) {
    return c;
  }
  if (auto c = require_imported_document_id(citation.document_id, imported.ids); !c) return c;
  // The snapshot must be one that a document of the payload carries itself. It is tested apart
  // from documentId, so a citation may give either one, both or neither.
  if (citation.source_snapshot_id && !imported.snapshot_ids.contains(*citation.source_snapshot_id)) {
    return invalid("citation sourceSnapshotId is not in imported documents");
  }
  return ok_unit();
}

// The date passes as any accepted text of at most 100 bytes; whether it names a real day is not
// examined.
Checked validate_legacy_deadline(const LegacyDeadlineInput& deadline) {
  if (auto c = require_texts({{deadline.label, "deadline.label"}, {deadline.date, "deadline.date"}}); !c) return c;
  if (auto c = require_at_most_bytes({{deadline.date, "deadline.date"}}, kTimeMaxBytes); !c) return c;
  return require_allowed_value(deadline.deadline_type, {"hearing", "limitation", "filing", "other"}, "deadline.type");
}

Checked check_research_notes(const std::vector<LegacyResearchNoteInput>& notes) {
  if (auto c = validate_legacy_ids("researchNotes", notes); !c) return c;
  return each_item("researchNotes", notes, [](const LegacyResearchNoteInput& note) -> Checked {
    if (auto c = require_texts({{note.content, "researchNote.content"}, {note.source, "researchNote.source"}}); !c) {
      return c;
    }
    // The array test comes first, as the cap below looks only at the length of the text and not at
    // the kind of value.
    if (!note.citations.is_array()) return invalid("researchNote.citations must be an array");
    if (auto c = require_json_text(note.citations, "researchNote.citations", kResearchCitationsMaxBytes); !c) return c;
    return require_optional_bounded_text(note.created_at, "researchNote.createdAt", kTimeMaxBytes);
  });
}

Checked check_tasks(const std::vector<TaskInput>& tasks) {
  if (auto c = validate_legacy_ids("tasks", tasks); !c) return c;
  std::size_t failed = 0;
  // The workflow check takes the whole list at once and reports the place of the failing task
  // through `failed`, which stands in for the naming that each_item does elsewhere.
  if (auto c = validate_workflow_tasks(tasks, &failed); !c) {
    // A list over the workflow limit is refused as a whole, so the error stays without an item;
    // adding tasks[failed] would blame a single task for the length of the list.
    if (tasks.size() > kWorkflowTasksMax) return c;
    return fail(with_record(std::move(c).error(), "tasks", failed, tasks[failed].id));
  }
  return ok_unit();
}

Checked check_draft_history(const std::vector<LegacyDraftVersionInput>& drafts) {
  if (auto c = validate_legacy_ids("draftHistory", drafts); !c) return c;
  return each_item("draftHistory", drafts, [](const LegacyDraftVersionInput& draft) -> Checked {
    if (auto c = require_texts({{draft.title, "draft.title"}}); !c) return c;
    if (auto c = require_at_most_bytes({{draft.content, "draft.content"}}, kDraftContentMaxBytes); !c) return c;
    // An absent format is tested as "text", the same default that the version row gets when it is
    // written.
    if (auto c = require_allowed_value(draft.content_format.value_or("text"), {"text", "html"}, "draft.contentFormat");
        !c) {
      return c;
    }
    if (!draft.metadata.is_object()) return invalid("draft.metadata must be an object");
    if (auto c = require_json_text(draft.metadata, "draft.metadata", kLongTextMaxBytes); !c) return c;
    // This hash has to fit the limit but goes no further: the stored one is computed from the
    // content in import_legacy_draft_history.
    if (auto c = require_optional_bounded_text(draft.content_hash, "draft.contentHash", kNumberMaxBytes); !c) return c;
    if (auto c = require_optional_identifier(draft.created_by, "draft.createdBy"); !c) return c;
    return require_optional_bounded_text(draft.saved_at, "draft.savedAt", kTimeMaxBytes);
  });
}

// Every check before any write; the first failure is the answer.
Checked check_legacy_import(const LegacyMatterImport& p) {
  // The order decides which error a payload with several faults gets, so moving a check changes
  // the answers. It also follows the sets: parties before witnesses, documents before everything
  // that links to them.
  if (auto c = as_validation(require_identifier(p.id, "id")); !c) return c;
  if (auto c = require_texts({{p.name, "name"}}); !c) return c;
  if (auto c = check_item_limits(p); !c) return c;
  TextSet party_ids;
  if (auto c = check_parties(p.parties, party_ids); !c) return c;
  if (auto c = check_witnesses(p.witnesses, party_ids); !c) return c;
  if (auto c = check_evidence(p.evidence); !c) return c;
  if (auto c = check_billing_entries(p.billing_entries); !c) return c;
  if (auto c = check_invoices(p.invoices); !c) return c;
  if (auto c = check_brief(p.matter_brief); !c) return c;
  // Filled by check_documents and read by the three link checks that follow. Its views point into
  // the payload, so it can live here without copying any id.
  ImportedDocuments imported;
  if (auto c = check_documents(p.documents, imported); !c) return c;
  if (auto c = check_evidence_documents(p.evidence, imported.ids); !c) return c;
  if (auto c = check_chronology(p.chronology, imported.ids); !c) return c;
  if (auto c = validate_legacy_ids("citations", p.citations); !c) return c;
  if (auto c = each_item("citations", p.citations,
                         [&](const LegacyCitationInput& citation) { return validate_legacy_citation(citation, imported); });
      !c) {
    return c;
  }
  if (auto c = validate_legacy_ids("deadlines", p.deadlines); !c) return c;
  if (auto c = each_item("deadlines", p.deadlines, validate_legacy_deadline); !c) return c;
  if (auto c = check_research_notes(p.research_notes); !c) return c;
  if (auto c = check_tasks(p.tasks); !c) return c;
  // Checked even when the draft history is empty, so a malformed id is refused although no
  // artefact would be made from it.
  if (auto c = require_optional_identifier(p.draft_artefact_id, "draftArtefactId"); !c) return c;
  return check_draft_history(p.draft_history);
}

// ---- Writes, in the order of the tables' references ----

// Each document with its preserved values; the answered AttachedDocument objects in payload order.
RepositoryResult<Json> insert_legacy_documents(db::Connection& connection, const std::string& matter_id,
                                               const std::vector<LegacyDocumentInput>& documents) {
  // Grows by one object for each inserted document. When an insert fails the array is dropped with
  // the error, which already names the document.
  Json attached = Json::array();
  auto written = each_item("documents", documents, [&](const LegacyDocumentInput& document) -> Checked {
    auto inserted =
        insert_document_records(connection, matter_id, legacy_document_fields(document), preserved_values_of(document));
    if (!inserted) return fail(std::move(inserted).error());
    attached.push_back(std::move(inserted).value());
    return ok_unit();
  });
  if (!written) return fail(std::move(written).error());
  return attached;
}

// Maps each document id to the snapshot id that was really written, whether carried over or
// generated. Keys and values are copies, so the map does not depend on the JSON staying alive.
std::unordered_map<std::string, std::string> index_snapshot_ids_by_document(const Json& attached) {
  std::unordered_map<std::string, std::string> snapshots;
  snapshots.reserve(attached.size());
  for (const Json& document : attached) {
    snapshots.emplace(document["id"].get<std::string>(), document["sourceSnapshotId"].get<std::string>());
  }
  return snapshots;
}

// Needs the matter row and the documents already written, and stops at the first list that fails.
// `attached` is the answer of insert_legacy_documents and serves only to find the evidence
// snapshots.
Checked insert_records(db::Connection& c, const LegacyMatterImport& p, const Json& attached) {
  const std::string& m = p.id;
  if (auto w = each_item("parties", p.parties, [&](const LegacyPartyInput& x) {
        return run(c, kInsertParty, x.id, m, x.name, x.role, x.contact_info);
      });
      !w) {
    return w;
  }
  if (auto w = each_item("witnesses", p.witnesses, [&](const LegacyWitnessInput& x) {
        return run(c, kInsertWitness, x.id, m, x.name, x.associated_party_id, x.testimony_summary, x.credibility_score);
      });
      !w) {
    return w;
  }
  const auto snapshots = index_snapshot_ids_by_document(attached);
  if (auto w = each_item("evidence", p.evidence, [&](const LegacyEvidenceInput& x) -> Checked {
        const auto snapshot = snapshots.find(x.document_id);
        // The earlier check has already refused such a document id, so this branch guards the
        // lookup: `snapshot->second` must not be read from the end iterator.
        if (snapshot == snapshots.end()) return invalid("evidence documentId is not in imported documents");
        return run(c, kInsertEvidence, x.id, m, x.document_id, snapshot->second, x.exhibit_number, x.description,
                   x.admissibility_status);
      });
      !w) {
    return w;
  }
  if (auto w = each_item("chronology", p.chronology, [&](const LegacyChronologyInput& x) {
        return run(c, kInsertChronology, x.id, m, x.document_id, x.date, x.event, x.source_reference);
      });
      !w) {
    return w;
  }
  // The citation keeps the snapshot id it came with, or null. It is not filled in from the
  // document as it is for evidence.
  if (auto w = each_item("citations", p.citations, [&](const LegacyCitationInput& x) {
        return run(c, kInsertCitation, x.id, m, x.document_id, x.source_snapshot_id, x.section, x.act, x.status,
                   x.equivalent, x.change_note, x.source_reference);
      });
      !w) {
    return w;
  }
  if (auto w = each_item("deadlines", p.deadlines, [&](const LegacyDeadlineInput& x) {
        // The flag is bound as the integer 1 or 0.
        return run(c, kInsertDeadline, x.id, m, x.label, x.date, x.deadline_type, std::int64_t{x.notified ? 1 : 0});
      });
      !w) {
    return w;
  }
  if (auto w = each_item("researchNotes", p.research_notes, [&](const LegacyResearchNoteInput& x) -> Checked {
        // The citations were only measured during the checks; here the text is built again to be
        // stored, under the same cap.
        auto citations = json_text(x.citations, "researchNotes.citations", kResearchCitationsMaxBytes);
        if (!citations) return fail(std::move(citations).error());
        return run(c, kInsertResearchNote, x.id, m, x.content, citations.value(), x.source, x.created_at);
      });
      !w) {
    return w;
  }
  if (auto w = each_item("tasks", p.tasks, [&](const TaskInput& x) { return insert_task(c, m, x); }); !w) return w;
  // The amounts go in as given, without rounding or recomputing, and an absent created_at becomes
  // the time of the import.
  if (auto w = each_item("billingEntries", p.billing_entries, [&](const LegacyBillingEntryInput& x) {
        return run(c, kInsertBillingEntry, x.id, m, x.description, x.entry_type, x.quantity, x.rate, x.total_amount,
                   x.entry_date, x.status, x.created_at);
      });
      !w) {
    return w;
  }
  return each_item("invoices", p.invoices, [&](const LegacyInvoiceInput& x) {
    return run(c, kInsertInvoice, x.id, m, x.invoice_number, x.issue_date, x.due_date, x.tax_rate, x.discount,
               x.total_billed, x.status, x.created_at);
  });
}

Checked insert_brief(db::Connection& connection, const std::string& matter_id, const LegacyMatterBriefInput& brief) {
  // Both arrays are turned into text before the statement runs, so a failure in either leaves no
  // brief row. An absent updated_at becomes the present time.
  auto risks = json_text(brief.active_risks, "matterBrief.activeRisks", kLongTextMaxBytes);
  if (!risks) return fail(std::move(risks).error());
  auto questions = json_text(brief.open_questions, "matterBrief.openQuestions", kLongTextMaxBytes);
  if (!questions) return fail(std::move(questions).error());
  return run(connection, kInsertBrief, matter_id, brief.summary, brief.current_status, risks.value(), questions.value(),
             brief.research_summary, brief.updated_at);
}

// One legal-draft artefact with a version per draft, numbered from 1 in payload order, the last one
// current; null when there are no drafts. A version's content hash is always the SHA-256 of its stored
// content, so that the drafting workspace's checks of a base version hold for imported versions too.
RepositoryResult<Json> import_legacy_draft_history(db::Connection& connection, const std::string& matter_id,
                                                   const std::optional<std::string>& draft_artefact_id,
                                                   const std::vector<LegacyDraftVersionInput>& drafts,
                                                   const std::optional<std::string>& matter_created_at) {
  // Without drafts no artefact is made, even if the payload gives an artefact id for it, and the
  // summary shows null.
  if (drafts.empty()) return Json(nullptr);
  // The fallback id is derived from the matter and not generated: matter "m1" gets
  // "legacy-draft-artefact:m1", so importing the same matter again would lead to the same id.
  const std::string artefact_id = draft_artefact_id.value_or("legacy-draft-artefact:" + matter_id);
  // The artefact's creation time is that of the first draft, else the matter's. Its update time is
  // that of the last draft, else the creation time. With a first draft saved at T1 and a last one
  // without a time, both become T1; when all are absent, SQLite fills in the present.
  const std::optional<std::string> first_time = drafts.front().saved_at ? drafts.front().saved_at : matter_created_at;
  const std::optional<std::string> last_time = drafts.back().saved_at ? drafts.back().saved_at : first_time;
  // The artefact takes its title from the last draft, the one that becomes current, so a failure
  // here is reported against that draft.
  if (auto w = run(connection, kInsertArtefact, artefact_id, matter_id, drafts.back().title, first_time, last_time); !w) {
    return fail(with_record(std::move(w).error(), "draftHistory", drafts.size() - 1, drafts.back().id));
  }
  Json versions = Json::array();
  std::int64_t number = 0;
  auto written = each_item("draftHistory", drafts, [&](const LegacyDraftVersionInput& draft) -> Checked {
    auto metadata = json_text(draft.metadata, "draft.metadata", kLongTextMaxBytes);
    if (!metadata) return fail(std::move(metadata).error());
    const std::string content_hash = sha256_hex(draft.content);
    const std::int64_t words = count_words(draft.content);
    // Raised before use, so the first draft gets 1 and the number stays one ahead of the
    // zero-based position that each_item reports.
    ++number;
    // The draft's own id becomes the version id. A draft without savedAt gets the present time,
    // not the matter's time that the artefact row may fall back to.
    if (auto w = run(connection, kInsertArtefactVersion, draft.id, artefact_id, number, draft.title, draft.content,
                     draft.content_format.value_or("text"), words, content_hash, metadata.value(), draft.created_by,
                     draft.saved_at);
        !w) {
      return w;
    }
    Json version = Json::object();
    version["contentHash"] = content_hash;
    version["id"] = draft.id;
    version["versionNumber"] = number;
    version["wordCount"] = words;
    versions.push_back(std::move(version));
    return ok_unit();
  });
  if (!written) return fail(std::move(written).error());
  // Runs after the loop because the version it names must exist. Payload order decides which draft
  // is current; the saved times are not compared.
  if (auto w = run(connection, kSetCurrentVersion, artefact_id, drafts.back().id); !w) return fail(std::move(w).error());
  Json summary = Json::object();
  summary["artefactId"] = artefact_id;
  summary["currentVersionId"] = drafts.back().id;
  summary["versions"] = std::move(versions);
  return summary;
}

// The counts come from the payload, not from the database. They match the rows written only
// because this is called after every insert has succeeded and each item makes one row in its
// table.
Json import_summary(const LegacyMatterImport& p, Json documents, Json draft_history) {
  Json data = Json::object();
  data["billingEntryCount"] = p.billing_entries.size();
  data["chronologyCount"] = p.chronology.size();
  data["citationCount"] = p.citations.size();
  data["deadlineCount"] = p.deadlines.size();
  data["documents"] = std::move(documents);
  data["draftHistory"] = std::move(draft_history);
  data["evidenceCount"] = p.evidence.size();
  data["id"] = p.id;
  data["invoiceCount"] = p.invoices.size();
  data["matterBriefImported"] = p.matter_brief.has_value();
  data["partyCount"] = p.parties.size();
  data["researchNoteCount"] = p.research_notes.size();
  data["taskCount"] = p.tasks.size();
  data["witnessCount"] = p.witnesses.size();
  return data;
}

}  // namespace

// Checks first, then the matter row, the documents, the linked records, the brief and the drafts.
// It neither commits nor rolls back, so on an error the caller has to undo what was written so
// far.
RepositoryResult<ExecutorOutcome> import_legacy_matter(db::Connection& connection, const LegacyMatterImport& payload) {
  if (auto checked = check_legacy_import(payload); !checked) return fail(std::move(checked).error());
  // The matter row comes first because the rows written after it carry its id.
  if (auto matter = insert_matter_row(connection, matter_fields_of(payload)); !matter) {
    return fail(std::move(matter).error());
  }
  // Documents come before the other records, since evidence needs the snapshot ids that only these
  // inserts settle.
  auto documents = insert_legacy_documents(connection, payload.id, payload.documents);
  if (!documents) return fail(std::move(documents).error());
  if (auto records = insert_records(connection, payload, documents.value()); !records) {
    return fail(std::move(records).error());
  }
  if (payload.matter_brief) {
    if (auto brief = insert_brief(connection, payload.id, *payload.matter_brief); !brief) {
      return fail(std::move(brief).error());
    }
  }
  auto drafts = import_legacy_draft_history(connection, payload.id, payload.draft_artefact_id, payload.draft_history,
                                            payload.created_at);
  if (!drafts) return fail(std::move(drafts).error());
  // The document objects are moved into the answer only here, after insert_records has read the
  // snapshot ids from them.
  return ExecutorOutcome{"matter.imported",
                         import_summary(payload, std::move(documents).value(), std::move(drafts).value())};
}

}  // namespace tessaron::repositories::matters
