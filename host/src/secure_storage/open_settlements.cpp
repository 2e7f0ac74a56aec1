/*
 * Keeps one process-wide list of settlement functions behind a mutex; adding appends to that list,
 * and running walks a copy of it in the order of addition.
 */
#include "secure_storage/open_settlements.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace tessaron {

namespace {

struct Settlements {
  std::mutex mutex;
  std::vector<OpenSettlement> list;
};

Settlements& settlements() {
  static Settlements* all = new Settlements();  // outlives every open, even at exit
  return *all;
}

}  // namespace

void add_open_settlement(OpenSettlement settle) {
  Settlements& all = settlements();
  std::lock_guard<std::mutex> guard(all.mutex);
  if (std::find(all.list.begin(), all.list.end(), settle) == all.list.end()) all.list.push_back(settle);
}

void run_open_settlements(const std::string& workspace_folder, db::Connection& connection) {
  // The copy lets the mutex go before a settlement runs, so a settlement that adds another does
  // not deadlock.
  std::vector<OpenSettlement> list;
  {
    Settlements& all = settlements();
    std::lock_guard<std::mutex> guard(all.mutex);
    list = all.list;
  }
  for (OpenSettlement settle : list) settle(workspace_folder, connection);
}

}  // namespace tessaron
