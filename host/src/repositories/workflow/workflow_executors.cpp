#include "repositories/workflow/workflow.h"

namespace tessaron::repositories {

void add_workflow_executors(ExecutorTable&) {}

}  // namespace tessaron::repositories
