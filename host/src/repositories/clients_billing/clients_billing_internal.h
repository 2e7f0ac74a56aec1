// What the files of clients_billing/ share. Every routine runs inside the dispatcher's open transaction
// on its connection; none begins, commits or rolls back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "db/sqlite.h"
#include "repositories/repository_types.h"

namespace tessaron::repositories::clients_billing {

// ---- The client directory ----

RepositoryResult<ExecutorOutcome> execute_payload(db::Connection& connection, const ClientCreate& payload);
RepositoryResult<ExecutorOutcome> execute_payload(db::Connection& connection, const ClientUpdate& payload);
RepositoryResult<ExecutorOutcome> execute_payload(db::Connection& connection, const ClientDelete& payload);
RepositoryResult<ExecutorOutcome> execute_payload(db::Connection& connection, const ClientLinkMatter& payload);

// id and name as required texts, then email, phone, company and address at most 10,000 bytes each
// ("<member> is too large"); the first failure is the answer.
Status<RepositoryError> validate_client_input(const ClientCreate& payload);
Status<RepositoryError> validate_client_input(const ClientUpdate& payload);

// Column 0 of every remaining row as text, in row order; a failed step or a value that is not text ends
// the walk with the database's or this text.
Result<std::vector<std::string>, std::string> collect_text_column(db::Statement& rows);

// The ids of the matters linked to the client, in ascending byte order.
RepositoryResult<std::vector<std::string>> list_client_matters(db::Connection& connection, std::string_view client_id);

// Raises each matter's revision by one, in the list's order: [{"id","revision"}] with the new revisions.
// A matter without a revision row is not found "matterRevision".
RepositoryResult<Json> bump_affected_matter_revisions(db::Connection& connection,
                                                      const std::vector<std::string>& matter_ids);

// ---- Billing entries and invoices ----

RepositoryResult<ExecutorOutcome> execute_payload(db::Connection& connection, const BillingEntryCreate& payload);
RepositoryResult<ExecutorOutcome> execute_payload(db::Connection& connection, const BillingEntryRemove& payload);
RepositoryResult<ExecutorOutcome> execute_payload(db::Connection& connection, const BillingEntrySetStatus& payload);
RepositoryResult<ExecutorOutcome> execute_payload(db::Connection& connection, const InvoiceCreate& payload);
RepositoryResult<ExecutorOutcome> execute_payload(db::Connection& connection, const InvoiceRemove& payload);
RepositoryResult<ExecutorOutcome> execute_payload(db::Connection& connection, const InvoiceSetStatus& payload);

// The two tables whose records belong to one matter; each maps to its own fixed statements.
enum class MatterRecordTable { billing_entries, invoices };

// Deletes the record of the matter: the outcome {"id"}, or not found with the entity name.
RepositoryResult<ExecutorOutcome> remove_matter_record(db::Connection& connection, MatterRecordTable table,
                                                       std::string_view id, std::string_view matter_id,
                                                       std::string_view entity, std::string event_type);

// Sets the record's status: the outcome {"id","status"}, or not found with the entity name.
RepositoryResult<ExecutorOutcome> set_matter_record_status(db::Connection& connection, MatterRecordTable table,
                                                           std::string_view id, std::string_view matter_id,
                                                           std::string_view status, std::string_view entity,
                                                           std::string event_type);

}  // namespace tessaron::repositories::clients_billing
