/*
 * Joins the client and billing commands to the dispatcher: ten variants are registered with one
 * executor, which hands the payload held by the command to its execute_payload overload.
 */
#include "repositories/clients_billing/clients_billing.h"

#include "repositories/clients_billing/clients_billing_internal.h"

namespace tessaron::repositories {

RepositoryResult<ExecutorOutcome> execute_clients_billing_command(db::Connection& connection,
                                                                  const RepositoryCommand& command) {
  // The trailing decltype makes a payload without an overload a substitution failure rather than
  // an error inside the body, so callability can be tested at compile time.
  return execute_payload_of(connection, command,
                            [](db::Connection& c, const auto& payload) -> decltype(clients_billing::execute_payload(c, payload)) {
                              return clients_billing::execute_payload(c, payload);
                            });
}

void add_clients_billing_executors(ExecutorTable& table) {
  set_executor<ClientCreate, ClientUpdate, ClientDelete, ClientLinkMatter, BillingEntryCreate, BillingEntryRemove,
               BillingEntrySetStatus, InvoiceCreate, InvoiceRemove, InvoiceSetStatus>(table,
                                                                                        &execute_clients_billing_command);
}

}  // namespace tessaron::repositories
