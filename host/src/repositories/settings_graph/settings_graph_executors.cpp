#include "repositories/settings_graph/settings_graph.h"

namespace tessaron::repositories {

void add_settings_graph_executors(ExecutorTable&) {}

}  // namespace tessaron::repositories
