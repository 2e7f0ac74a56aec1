// The client directory with its matter links, billing entries and invoices.
#pragma once

#include "repositories/dispatch.h"

namespace tessaron::repositories {

// Puts this folder's executors into the table at their variants' indices.
void add_clients_billing_executors(ExecutorTable& table);

}  // namespace tessaron::repositories
