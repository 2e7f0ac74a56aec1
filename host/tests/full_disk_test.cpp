// A full disk named as such: each write that a real full file system refuses (a tmpfs of a few mebibytes,
// filled to its last byte after the workspace was made on it) answers with words that say the disk is full and
// name the folder, in the code the write's refusals always have; once space is freed the same write succeeds.
// A database refusal with room left on the disk keeps its general words (repositories/transaction_test.cpp).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

#include "common/full_disk.h"
#include "document_foundation/legacy_matter_file.h"
#include "repositories/matters/matter_workspace.h"
#include "run_outbox/outbox_fixture.h"
#include "support/small_disk.h"
#include "support/temp_folder.h"

namespace tessaron {
namespace {

using repositories::testing::error_json;
using repositories::testing::MatterWorkspace;
using testing_support::OutboxWorkspace;

// One write on a full disk: its answer, and what it must be, for the workspace the case made.
struct Answered {
  std::string answer;
  std::string expected;
};

struct FullDiskCase {
  const char* name;
  // Makes the workspace, fills the disk with the file it is given, writes; `freed` removes that file.
  std::function<Answered(const std::function<bool()>& fill, const std::function<void()>& freed)> run;
};

// Outside the workspace's own database files: the log is folded into the database and emptied, so that the
// next commit needs new room on the disk.
void truncate_log(OutboxWorkspace& w) { w.sql("PRAGMA wal_checkpoint(TRUNCATE)"); }

Json full_disk_refusal(const std::string& code, const std::string& folder) {
  return testing_support::coded(code, Json{{"message", full_disk_text(folder)}});
}

repositories::LegacyMatterImport legacy_matter() {
  repositories::LegacyMatterImport p;
  p.id = "m-legacy";
  p.name = "Legacy";
  return p;
}

const FullDiskCase kCases[] = {
    {"a run's outbox record",
     [](const auto& fill, const auto& freed) {
       OutboxWorkspace w;
       truncate_log(w);
       if (!fill()) return Answered{"the disk could not be filled", ""};
       const Json refused = w.refused("create_run_outbox", Json{{"input", testing_support::create_input()}});
       freed();
       const bool again = w.call("create_run_outbox", Json{{"input", testing_support::create_input()}}).ok;
       return Answered{refused.dump() + (again ? "" : "; refused again with room"),
                       full_disk_refusal("PERSISTENCE_ERROR", w.folder).dump()};
     }},
    {"the legacy matter's import",
     [](const auto& fill, const auto& freed) {
       MatterWorkspace w;
       w.on_connection([](db::Connection& c) { (void)c.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"); });
       if (!fill()) return Answered{"the disk could not be filled", ""};
       const std::string refused = error_json(w.run(legacy_matter()));
       freed();
       const bool again = w.run(legacy_matter()).ok();
       return Answered{refused + (again ? "" : "; refused again with room"),
                       Json{{"code", "PERSISTENCE_ERROR"}, {"message", full_disk_text(w.folder)}}.dump()};
     }},
    {"the legacy matter's backup",
     [](const auto& fill, const auto& freed) {
       MatterWorkspace w;
       std::ofstream(w.folder + "/matter.json") << R"({"id":"m-legacy","name":"Legacy"})";
       if (!fill()) return Answered{"the disk could not be filled", ""};
       auto prepared = prepare_legacy_matter_file(w.folder);
       const std::string refused = prepared ? "prepared" : prepared.error();
       freed();
       const bool again = prepare_legacy_matter_file(w.folder).ok();
       return Answered{refused + (again ? "" : "; refused again with room"),
                       full_disk_text(w.folder + "/.tessaron/legacy-import")};
     }},
};

TEST(FullDisk, ARefusalThatAFullDiskCausedSaysSoAndNamesTheFolder) {
  for (const FullDiskCase& c : kCases) {
    SCOPED_TRACE(c.name);
    testing_support::TempFolder temp;
    const std::string disk = temp.make_folder("disk");
    const int code = testing_support::run_on_small_disk(disk, 16 * 1024 * 1024, [&] {
      // The case's workspace is made on the small disk.
      setenv("TMPDIR", disk.c_str(), 1);
      const std::string filler = disk + "/filler";
      const Answered answered = c.run([&] { return testing_support::fill_disk(filler); },
                                      [&] { std::filesystem::remove(filler); });
      if (answered.answer == answered.expected) return 0;
      std::cerr << c.name << ": answered " << answered.answer << "\n  expected " << answered.expected << "\n";
      return 1;
    });
    if (code == testing_support::kSmallDiskUnavailable) GTEST_SKIP() << "no mount namespace for a small disk";
    EXPECT_EQ(code, 0);
  }
}

}  // namespace
}  // namespace tessaron
