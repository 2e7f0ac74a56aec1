// What the controlled drafting benchmarks share: a signer of their own for the "runtime" purpose, trusted
// as a release build trusts a bundle, the documents of a 10 MiB result of 1,000 sections signed by it, and
// the base version and run-outbox rows that the proposal check reads.
#pragma once

#include <string>

#include "bench_workspace.h"
#include "common/rfc3339.h"
#include "repositories/controlled_drafting/contract/contract.h"
#include "support/controlled_documents.h"

namespace bench {

inline constexpr std::size_t kControlledResultBytes = 10 * 1024 * 1024;

inline tessaron::testing_support::Signer runtime_signer() {
  return {"runtime", "bench-runtime", "bench-runtime-1", "sha256:" + std::string(64, 'b'),
          tessaron::testing_support::SigningKey::generate("ed25519")};
}

// 1,000 sections of two short clauses (their rendering stays under the content limit) and enough
// assertions to fill the result to just under 10 MiB.
inline tessaron::testing_support::ControlledDocuments large_controlled_documents(
    const tessaron::testing_support::Signer& runtime, const std::string& seed = "bench") {
  using tessaron::Json;
  tessaron::testing_support::ControlledDocuments d = tessaron::testing_support::make_controlled_documents(seed, 1000, 2);
  d.runtime = runtime;
  d.seal_task();
  Json& assertions = d.result["assertions"];
  const auto assertion = [&d, &seed](std::size_t index) {
    return Json{{"assertionId", "assertion-" + std::to_string(index)},
                {"statement", std::string(400, 's')},
                {"supportType", "source"},
                {"sourceSpanIds", Json::array({seed + "-span-1"})},
                {"authorityIds", Json::array()},
                {"provenance", tessaron::testing_support::provenance_of(d)}};
  };
  const std::size_t base = d.result.dump().size();
  const std::size_t each = assertion(100000).dump().size() + 1;
  for (std::size_t index = 0; base + (index + 1) * each < kControlledResultBytes - 4096; ++index) {
    assertions.push_back(assertion(index));
  }
  d.seal_result();
  return d;
}

// The matter with its revision, the legal draft at its base version and the run-outbox row of a verified
// download.
inline void write_controlled_rows(tessaron::db::Connection& c, const tessaron::testing_support::ControlledDocuments& d) {
  run(c, "INSERT INTO matters (id, name) VALUES (?1, 'Bench')", d.matter_id);
  run(c, "INSERT INTO domain_revisions (scope_type, scope_id, revision) VALUES ('matter', ?1, 0)", d.matter_id);
  run(c, "INSERT INTO artefacts (id, matter_id, kind, title) VALUES (?1, ?2, 'legal-draft', 'Claim')", d.artefact_id,
      d.matter_id);
  run(c, "INSERT INTO artefact_versions (id, artefact_id, version_number, title, content, content_format, word_count, "
         "content_hash) VALUES (?1, ?2, 1, 'Claim', ?3, 'html', 4, ?4)",
      d.base_version_id, d.artefact_id, d.base_content, d.base_content_hash);
  run(c, "UPDATE artefacts SET current_version_id = ?2 WHERE id = ?1", d.artefact_id, d.base_version_id);
  run(c, "INSERT INTO run_outbox (desktop_request_id, matter_id, task_hash, context_hash, payload_hash, "
         "input_revisions_json, task_json, context_json, payload_json, state, cloud_run_id, result_hash, "
         "result_run_id) VALUES (?1, ?2, ?3, 'sha256:c', 'sha256:p', '[]', ?4, '{}', '{}', 'downloaded', ?5, ?6, ?5)",
      d.desktop_request_id, d.matter_id, tessaron::testing_support::digest_of(d.task), d.task.dump(), d.cloud_run_id,
      d.result_hash());
}

}  // namespace bench
