// Prints the signed controlled drafting documents of a seed as one JSON object, for end-to-end runs of a
// test build (which trusts the fixture keys they are signed with):
//   controlled_documents_tool <seed> [<matter id>] [<sections>]
// {"matterId","desktopRequestId","cloudRunId","artefactId","baseVersionId","baseContent","baseContentHash",
//  "task","taskHash","result","resultBytes","resultHash"}; resultBytes is the exact text whose SHA-256 is
// resultHash.
#include <cstdio>
#include <exception>
#include <string>

#include "support/controlled_documents.h"

int main(int argc, char** argv) {
  using namespace tessaron;
  if (argc < 2) {
    std::fprintf(stderr, "usage: controlled_documents_tool <seed> [<matter id>] [<sections>]\n");
    return 2;
  }
  try {
    const std::size_t sections = argc > 3 ? std::stoul(argv[3]) : 2;
    testing_support::ControlledDocuments d = testing_support::make_controlled_documents(argv[1], sections);
    if (argc > 2) {
      // The same documents for a matter the run names: the task, its authorization and the result again.
      d.matter_id = argv[2];
      d.task["matterReference"] = d.matter_id;
      d.task["authorizationReceipt"]["matterReference"] = d.matter_id;
      d.result["matterReference"] = d.matter_id;
      d.seal_task();
      d.seal_result();
    }
    const Json out{{"matterId", d.matter_id},
                   {"desktopRequestId", d.desktop_request_id},
                   {"cloudRunId", d.cloud_run_id},
                   {"artefactId", d.artefact_id},
                   {"baseVersionId", d.base_version_id},
                   {"baseContent", d.base_content},
                   {"baseContentHash", d.base_content_hash},
                   {"task", d.task},
                   {"taskHash", testing_support::digest_of(d.task)},
                   {"result", d.result},
                   {"resultBytes", d.result_bytes},
                   {"resultHash", d.result_hash()}};
    std::printf("%s\n", out.dump().c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "controlled_documents_tool: %s\n", error.what());
    return 1;
  }
}
