// The application marker of the managed state.
#pragma once

namespace tessaron {

// Holds nothing; commands that take "application" run their work through execute.
struct NativeApplication {
  template <class Work>
  auto execute(Work&& work) const -> decltype(work()) {
    return work();
  }
};

}  // namespace tessaron
