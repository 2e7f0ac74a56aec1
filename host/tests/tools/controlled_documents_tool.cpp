// Prints the signed controlled drafting documents of a seed as one JSON object, for end-to-end runs of a
// test build (which trusts the fixture keys they are signed with):
//   controlled_documents_tool <seed> [<matter id>] [<sections>] [<artefact id> <base version id>]
//                             [--receipt <candidate content hash> <decision>]
// {"matterId","desktopRequestId","cloudRunId","artefactId","baseVersionId","baseContent","baseContentHash",
//  "task","taskHash","result","resultBytes","resultHash"}; resultBytes is the exact text whose SHA-256 is
// resultHash. The artefact and base version ids name a legal draft the run saved with "baseContent". With
// --receipt, "approvalReceipt" is an approval receipt of the proposal's candidate (whose stored content hash
// the proposal command answered), signed with the fixture approval key.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "support/controlled_documents.h"

namespace {

using tessaron::Json;

// Every text member equal to `from`, at any depth, becomes `to`.
void replace_texts(Json& value, const std::string& from, const std::string& to) {
  if (value.is_string()) {
    if (value.get_ref<const std::string&>() == from) value = to;
  } else if (value.is_structured()) {
    for (Json& element : value) replace_texts(element, from, to);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tessaron;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string receipt_hash, decision;
  if (args.size() >= 3 && args[args.size() - 3] == "--receipt") {
    receipt_hash = args[args.size() - 2];
    decision = args.back();
    args.resize(args.size() - 3);
  }
  if (args.empty() || args.size() == 4 || args.size() > 5) {
    std::fprintf(stderr,
                 "usage: controlled_documents_tool <seed> [<matter id>] [<sections>] [<artefact id> <base version "
                 "id>] [--receipt <candidate content hash> <decision>]\n");
    return 2;
  }
  try {
    const std::size_t sections = args.size() > 2 ? std::stoul(args[2]) : 2;
    testing_support::ControlledDocuments d = testing_support::make_controlled_documents(args[0], sections);
    if (args.size() > 1) {
      // The same documents for the matter and draft the run names: the task, its authorization and the
      // result again.
      d.matter_id = args[1];
      d.task["matterReference"] = d.matter_id;
      d.task["authorizationReceipt"]["matterReference"] = d.matter_id;
      d.result["matterReference"] = d.matter_id;
      if (args.size() == 5) {
        for (Json* document : {&d.task, &d.result}) {
          replace_texts(*document, d.base_version_id, args[4]);
          replace_texts(*document, d.artefact_id, args[3]);
        }
        d.artefact_id = args[3];
        d.base_version_id = args[4];
      }
      d.seal_task();
      d.seal_result();
    }
    Json out{{"matterId", d.matter_id},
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
    if (!receipt_hash.empty()) {
      Json receipt = testing_support::make_approval_receipt(d, decision);
      testing_support::seal_approval_receipt(receipt, receipt_hash);
      out["approvalReceipt"] = std::move(receipt);
    }
    std::printf("%s\n", out.dump().c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "controlled_documents_tool: %s\n", error.what());
    return 1;
  }
}
