/*
 * Turns the command line into launch options, builds the GTK framework from them and runs the
 * application on it.
 */
#include "desktop/gtk_framework.h"
#include "lib.h"

namespace {
void executable_main(int argc, char** argv) {
  std::unique_ptr<tessaron::Framework> framework =
      tessaron::desktop::make_gtk_framework(tessaron::desktop::parse_launch_options(argc, argv));
  tessaron::run(*framework);
}
}  // namespace

int main(int argc, char** argv) { executable_main(argc, argv); }
