// controlledDraftingExportAuthorize: for an approved current controlled version, the host renders the
// export itself and issues a one-time capability, valid for 300 seconds, that carries the rendering.
#include "common/digest_text.h"
#include "common/json_reader.h"
#include "common/sha256.h"
#include "repositories/audit.h"
#include "repositories/controlled_drafting/contract/proposal.h"
#include "repositories/controlled_drafting/executor_internal.h"
#include "repositories/controlled_drafting/tables.h"

namespace tessaron::repositories::controlled {

namespace {

// The one format a request may name; the same text is stored in the capability's format column.
constexpr std::string_view kFormat = "controlled-html";

// True for an integer 0 held signed or unsigned. A float 0.0, the string "0", null and false all
// give false, so a count stored in one of those forms denies the export instead of passing as
// zero.
bool is_integer_zero(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() == 0;
  if (value.is_number_integer()) return value.get<std::int64_t>() == 0;
  return false;
}

}  // namespace

RepositoryResult<ExecutorOutcome> authorize_export(db::Connection& connection,
                                                   const ControlledDraftingExportAuthorize& p,
                                                   const Context& context) {
  // The output is rendered below from stored content, so a request that brings its own output
  // bytes is refused rather than having them ignored. A non-zero count of blocking checks or
  // another format ends here too, before any database work.
  if (p.blocking_local_checks != 0 || p.format != kFormat || !p.output_bytes.empty()) {
    return fail(repository_validation_error("controlled export must use the code-owned native renderer"));
  }
  // With no proposal ever stored there is nothing to export: the table is made here so that the query
  // below answers the denial rather than a storage failure.
  if (auto created = run(connection, controlled_tables::kProposals); !created) return fail(std::move(created).error());

  // The joins tie version, artefact and matter together: a version of another artefact, an
  // artefact of another matter or another kind gives no row and is answered as not found. Approval
  // and proposal are EXISTS columns, 0 or 1, not join conditions, so that when either is missing
  // the row still comes back and the answer is the denial.
  auto row = statements::first_row(
      connection,
      "SELECT a.current_version_id,v.content_hash,v.content,v.metadata_json,EXISTS(SELECT 1 FROM approvals p WHERE "
      "p.artefact_version_id=v.id AND p.decision='approved'),EXISTS(SELECT 1 FROM controlled_drafting_proposals c "
      "WHERE c.artefact_version_id=v.id AND c.matter_id=a.matter_id) FROM artefacts a JOIN artefact_versions v ON "
      "v.id=?3 AND v.artefact_id=a.id WHERE a.id=?1 AND a.matter_id=?2 AND a.kind='legal-draft'",
      p.artefact_id, p.matter_id, p.artefact_version_id);
  if (!row) return fail(std::move(row).error());
  if (!row.value()) return fail(repository_not_found("controlledExportVersion"));
  db::Statement& s = *row.value();
  // NULL while the artefact has no current version; the empty optional then denies the export
  // below.
  const std::optional<std::string> current = statements::optional_text(s, 0);
  const std::string stored_hash = s.column_text(1);
  const std::string content = s.column_text(2);
  auto metadata = read_json(s.column_text_view(3));
  const bool approved = s.column_int64(4) != 0;
  const bool proposed = s.column_int64(5) != 0;
  // Metadata that does not parse is a fault of the stored row, not of the request, hence the
  // persistence error.
  if (!metadata) return fail(repository_persistence_error());

  const Json& m = metadata.value();
  // The contains test must come before the index: reading a missing key of a const Json is
  // undefined. A missing member counts as not verified.
  const bool verified_status = m.is_object() && m.contains("verificationStatus") && m["verificationStatus"].is_string() &&
                               (m["verificationStatus"] == "verified" || m["verificationStatus"] == "not_applicable");
  const bool no_unresolved = m.is_object() && m.contains("unresolvedAuthorityCount") &&
                             is_integer_zero(m["unresolvedAuthorityCount"]);
  // The stored hash is bare hexadecimal when persist_proposal wrote it, while the request carries
  // the prefixed form, so the prefix is added before comparing. All the conditions share one
  // message, which does not tell the caller which of them failed.
  if (!approved || !current || *current != p.artefact_version_id || with_sha256_prefix(stored_hash) != p.content_hash ||
      !proposed || !verified_status || !no_unresolved) {
    return fail(repository_validation_error("controlled export authorization denied"));
  }

  // The version id goes into an attribute of a file that opens in a browser: escaped, as text.
  std::string output = "<!doctype html><meta charset=\"utf-8\"><title>Controlled legal draft</title><main "
                       "data-controlled-version=\"";
  output += escape_html_text(p.artefact_version_id);
  output += "\">";
  output += content;
  output += "</main>";

  if (auto created = run(connection, controlled_tables::kExportCapabilities); !created) {
    return fail(std::move(created).error());
  }
  // Taken over the whole page, wrapper included, so it differs from the content hash, which covers
  // the draft's content alone.
  const std::string output_digest = sha256_reference(output);
  auto token = generate_prefixed_id("controlled-export");
  if (!token) return fail(std::move(token).error());
  // Counted from the command's own time in the context: a command at 12:00:00 gives a capability
  // that expires at 12:05:00.
  const std::string expires_at =
      rfc3339_utc(context.now + std::chrono::seconds(300), Rfc3339Form::offset_exact_fraction);
  // Keeps the source content beside the rendering, both as blobs. consumed_at is not listed, so a
  // new capability starts with it NULL.
  if (auto inserted = run(connection,
                          "INSERT INTO controlled_export_capabilities(token,matter_id,artefact_version_id,source_hash,"
                          "source_bytes,output_digest,format,output_bytes,expires_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)",
                          token.value(), p.matter_id, p.artefact_version_id, p.content_hash,
                          db::BlobView{content.data(), content.size()}, output_digest, std::string(kFormat),
                          db::BlobView{output.data(), output.size()}, expires_at);
      !inserted) {
    return fail(std::move(inserted).error());
  }

  // The reply names the token and the digest but not the rendered bytes. The dispatcher also
  // records this object with the audit event, and a repeat of the command is answered from that
  // record, so it neither issues a second capability nor extends the first one's expiry.
  Json data = Json::object();
  data["artefactId"] = p.artefact_id;
  data["artefactVersionId"] = p.artefact_version_id;
  data["authorization"] = token.value();
  data["contentHash"] = p.content_hash;
  data["expiresAt"] = expires_at;
  data["outputDigest"] = output_digest;
  return ExecutorOutcome{"controlledDrafting.exportAuthorized", std::move(data)};
}

}  // namespace tessaron::repositories::controlled
