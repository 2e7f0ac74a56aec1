#include "repositories/timeline/timeline.h"

namespace tessaron::repositories {

void add_timeline_executors(ExecutorTable&) {}

}  // namespace tessaron::repositories
