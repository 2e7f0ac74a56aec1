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

// Raises the revision of each matter linked to the client by one: [{"id","revision"}] with the new revisions,
// in ascending byte order of the ids. A matter without a revision row is not found "matterRevision".
RepositoryResult<Json> bump_client_matter_revisions(db::Connection& connection, std::string_view client_id);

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
