// The client directory with its matter links, billing entries and invoices.
#pragma once

#include "repositories/dispatch.h"

namespace tessaron::repositories {

// Puts this folder's executors into the table at their variants' indices.
void add_clients_billing_executors(ExecutorTable& table);

// The executor of clientCreate, clientUpdate, clientDelete and clientLinkMatter, and of the billing entry
// and invoice commands; any other variant is the persistence error.
RepositoryResult<ExecutorOutcome> execute_clients_billing_command(db::Connection& connection,
                                                                  const RepositoryCommand& command);

}  // namespace tessaron::repositories
