#include "repositories/clients_billing/clients_billing.h"

namespace tessaron::repositories {

void add_clients_billing_executors(ExecutorTable&) {}

}  // namespace tessaron::repositories
