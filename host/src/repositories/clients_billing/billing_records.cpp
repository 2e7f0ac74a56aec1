// Billing entries and invoices of a matter. The host stores what it is given: it checks presence, the
// enumerated values and that every amount is a finite number not below zero, and computes nothing.
#include <cmath>
#include <initializer_list>
#include <utility>

#include "common/record_checks.h"
#include "repositories/clients_billing/clients_billing_internal.h"
#include "repositories/record_checks.h"
#include "repositories/statements.h"

namespace tessaron::repositories::clients_billing {

namespace {

using statements::execute;

// The parameters are bound by position, so the arguments in execute_payload must keep the column
// order. Columns not named here take the table's own default.
constexpr const char* kInsertBillingEntrySql =
    "INSERT INTO billing_entries(id,matter_id,description,entry_type,quantity,rate,total_amount,entry_date,status) "
    "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)";
constexpr const char* kInsertInvoiceSql =
    "INSERT INTO invoices(id,matter_id,invoice_number,issue_date,due_date,tax_rate,discount,total_billed,status) "
    "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)";

// One complete statement per table and action: no table name is ever put together at run time.
constexpr const char* kDeleteSql[] = {
    "DELETE FROM billing_entries WHERE id=?1 AND matter_id=?2",
    "DELETE FROM invoices WHERE id=?1 AND matter_id=?2",
};
// Indexed by index_of like kDeleteSql, so both arrays must list the tables in the same order. The
// matter id in the WHERE clause means that a right id under another matter changes no row.
constexpr const char* kSetStatusSql[] = {
    "UPDATE billing_entries SET status=?3 WHERE id=?1 AND matter_id=?2",
    "UPDATE invoices SET status=?3 WHERE id=?1 AND matter_id=?2",
};

// At namespace scope the arrays behind these lists live as long as the program. A list built
// inside a function and returned would refer to an array that is already gone.
const std::initializer_list<std::string_view> kEntryTypes = {"Time", "Expense", "FlatFee"};
// The two status sets overlap only in "Paid": "Billed" is refused for an invoice and "Sent" for a
// billing entry, so each executor must pass the list of its own table.
const std::initializer_list<std::string_view> kBillingStatuses = {"Unbilled", "Billed", "Paid"};
const std::initializer_list<std::string_view> kInvoiceStatuses = {"Draft", "Sent", "Paid", "Overdue"};

// Finite and not below zero; -0.0 passes.
Status<RepositoryError> require_amounts(std::initializer_list<double> amounts) {
  for (double amount : amounts) {
    // The finite test is needed beside the comparison because NaN < 0 is false and positive
    // infinity is not below zero. With {2, -0.01, 5} the loop stops at the second amount; the
    // message does not say which one failed.
    if (!std::isfinite(amount) || amount < 0) return fail(repository_validation_error("amount is invalid"));
  }
  return ok_unit();
}

// Anything but billing_entries gives 1, so a new table in the enum would run the invoice
// statements until this function and both SQL arrays are extended.
std::size_t index_of(MatterRecordTable table) { return table == MatterRecordTable::billing_entries ? 0 : 1; }

}  // namespace

// The checks run in the order texts, entry type, status, amounts, and the first failure is the
// answer, before any write. The total is not compared with its factors: quantity 2, rate 100 and
// total 150 are stored as given.
RepositoryResult<ExecutorOutcome> execute_payload(db::Connection& connection, const BillingEntryCreate& p) {
  if (auto texts = require_texts({{p.id, "id"}, {p.matter_id, "matterId"}, {p.description, "description"},
                                  {p.entry_date, "entryDate"}});
      !texts) {
    return fail(std::move(texts).error());
  }
  if (auto type = require_allowed_value(p.entry_type, kEntryTypes, "entryType"); !type) return fail(std::move(type).error());
  if (auto status = require_allowed_value(p.status, kBillingStatuses, "status"); !status) {
    return fail(std::move(status).error());
  }
  if (auto amounts = require_amounts({p.quantity, p.rate, p.total_amount}); !amounts) {
    return fail(std::move(amounts).error());
  }
  auto inserted = execute(connection, kInsertBillingEntrySql, p.id, p.matter_id,
                                                            p.description, p.entry_type, p.quantity, p.rate,
                                                            p.total_amount, p.entry_date, p.status);
  if (!inserted) return fail(std::move(inserted).error());
  return outcome_with_id("billingEntry.created", p.id);
}

// Follows the same order of checks as the billing entry, with two dates among the required texts.
// The dates are not compared with each other, and the tax rate has no upper limit here: 250
// passes.
RepositoryResult<ExecutorOutcome> execute_payload(db::Connection& connection, const InvoiceCreate& p) {
  if (auto texts = require_texts({{p.id, "id"}, {p.matter_id, "matterId"}, {p.invoice_number, "invoiceNumber"},
                                  {p.issue_date, "issueDate"}, {p.due_date, "dueDate"}});
      !texts) {
    return fail(std::move(texts).error());
  }
  if (auto status = require_allowed_value(p.status, kInvoiceStatuses, "status"); !status) {
    return fail(std::move(status).error());
  }
  if (auto amounts = require_amounts({p.tax_rate, p.discount, p.total_billed}); !amounts) {
    return fail(std::move(amounts).error());
  }
  auto inserted = execute(connection, kInsertInvoiceSql, p.id, p.matter_id,
                                                            p.invoice_number, p.issue_date, p.due_date, p.tax_rate,
                                                            p.discount, p.total_billed, p.status);
  if (!inserted) return fail(std::move(inserted).error());
  return outcome_with_id("invoice.created", p.id);
}

RepositoryResult<ExecutorOutcome> remove_matter_record(db::Connection& connection, MatterRecordTable table,
                                                       std::string_view id, std::string_view matter_id,
                                                       std::string_view entity, std::string event_type) {
  auto removed = execute(connection, kDeleteSql[index_of(table)], id, matter_id);
  if (!removed) return fail(std::move(removed).error());
  // A DELETE that matches nothing still succeeds in SQL, so the count of changed rows is what
  // tells a removed record from an unknown one.
  if (auto one = require_single_row_changed(removed.value(), entity); !one) return fail(std::move(one).error());
  return outcome_with_id(std::move(event_type), id);
}

// The status is written without a check in this routine. Its two callers test it against the list
// of their own table first, and a new caller must do the same.
RepositoryResult<ExecutorOutcome> set_matter_record_status(db::Connection& connection, MatterRecordTable table,
                                                           std::string_view id, std::string_view matter_id,
                                                           std::string_view status, std::string_view entity,
                                                           std::string event_type) {
  auto changed =
      execute(connection, kSetStatusSql[index_of(table)], id, matter_id, status);
  if (!changed) return fail(std::move(changed).error());
  // SQLite counts a row that the UPDATE matched even if its value stays the same, so setting a
  // status twice succeeds both times, while a wrong id or matter is reported as an error.
  if (auto one = require_single_row_changed(changed.value(), entity); !one) return fail(std::move(one).error());
  ExecutorOutcome outcome = outcome_with_id(std::move(event_type), id);
  // The outcome outlives the call, so the view is copied into a string of its own.
  outcome.data["status"] = std::string(status);
  return outcome;
}

// Only the new value is checked, not the step from the present one: an entry that is "Paid" can be
// set back to "Unbilled".
RepositoryResult<ExecutorOutcome> execute_payload(db::Connection& connection, const BillingEntrySetStatus& p) {
  if (auto status = require_allowed_value(p.status, kBillingStatuses, "status"); !status) {
    return fail(std::move(status).error());
  }
  return set_matter_record_status(connection, MatterRecordTable::billing_entries, p.id, p.matter_id, p.status,
                                  "billingEntry", "billingEntry.statusSet");
}

// As for billing entries, but with the invoice list, so "Overdue" is accepted here and "Unbilled"
// is not.
RepositoryResult<ExecutorOutcome> execute_payload(db::Connection& connection, const InvoiceSetStatus& p) {
  if (auto status = require_allowed_value(p.status, kInvoiceStatuses, "status"); !status) {
    return fail(std::move(status).error());
  }
  return set_matter_record_status(connection, MatterRecordTable::invoices, p.id, p.matter_id, p.status, "invoice",
                                  "invoice.statusSet");
}

RepositoryResult<ExecutorOutcome> execute_payload(db::Connection& connection, const BillingEntryRemove& p) {
  return remove_matter_record(connection, MatterRecordTable::billing_entries, p.id, p.matter_id, "billingEntry",
                              "billingEntry.removed");
}

RepositoryResult<ExecutorOutcome> execute_payload(db::Connection& connection, const InvoiceRemove& p) {
  return remove_matter_record(connection, MatterRecordTable::invoices, p.id, p.matter_id, "invoice", "invoice.removed");
}

}  // namespace tessaron::repositories::clients_billing
