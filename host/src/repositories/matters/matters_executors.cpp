#include "repositories/matters/matters.h"

namespace tessaron::repositories {

void add_matter_executors(ExecutorTable&) {}

}  // namespace tessaron::repositories
