#include "repositories/briefs/briefs.h"

namespace tessaron::repositories {

void add_brief_executors(ExecutorTable&) {}

}  // namespace tessaron::repositories
