// Artefacts and their versions: the two ensure commands, the filing of a matter-intelligence bundle as a
// text version with a pending review, and the saving of a new current version. A version is written once
// and never changed; its number is the artefact's largest plus one, which the open transaction keeps safe.
#include <utility>
#include <variant>

#include "common/digest_text.h"
#include "common/record_checks.h"
#include "common/sha256.h"
#include "repositories/artefact_repository/artefact_repository_internal.h"
#include "repositories/audit.h"
#include "repositories/record_checks.h"
#include "repositories/statements.h"

namespace tessaron::repositories::artefacts {

namespace {

// Both caps count bytes, not characters, because they are compared with content.size(). Content of
// exactly 1,500,000 bytes passes and one byte more is refused.
constexpr std::size_t kVersionContentMaxBytes = 1'500'000;
// 10 × 1024 × 1024 bytes, nearly seven times what a saved version may hold.
constexpr std::size_t kBundleContentMaxBytes = 10'485'760;

constexpr std::string_view kLegalDraft = "legal-draft";
constexpr std::string_view kMatterIntelligence = "matter-intelligence";

// The id breaks ties between artefacts created at the same time, so repeated lookups settle on the
// same row even when a matter has several of the kind.
constexpr const char* kOldestOfKindSql =
    "SELECT id FROM artefacts WHERE matter_id=?1 AND kind=?2 ORDER BY created_at,id LIMIT 1";
constexpr const char* kInsertArtefactSql = "INSERT INTO artefacts(id,matter_id,kind,title) VALUES(?1,?2,?3,?4)";
// An id that is already stored leaves its row as it was, title included; the title then changes
// only through kMakeCurrentSql.
constexpr const char* kInsertArtefactIfMissingSql =
    "INSERT OR IGNORE INTO artefacts(id,matter_id,kind,title) VALUES(?1,?2,?3,?4)";
constexpr const char* kInsertVersionSql =
    "INSERT INTO artefact_versions(id,artefact_id,version_number,title,content,content_format,word_count,"
    "content_hash,metadata_json,created_by) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)";
constexpr const char* kInsertPendingBundleReviewSql =
    "INSERT INTO reviews(id,artefact_version_id,reviewer_id,status,findings_json,note) "
    "VALUES(?1,?2,?3,'pending','[]','Pending matter-intelligence review')";
constexpr const char* kInsertBundleSql =
    "INSERT INTO matter_intelligence_bundles(bundle_digest,matter_id,artefact_id,artefact_version_id,review_id) "
    "VALUES(?1,?2,?3,?4,?5)";
// The artefact takes the title of the version it points to, so both change in one statement.
constexpr const char* kMakeCurrentSql =
    "UPDATE artefacts SET title=?2,current_version_id=?3,updated_at=datetime('now') WHERE id=?1";

// The two layers keep the outcomes apart: a failed result means the query broke, an empty optional
// means the matter has no artefact of this kind.
RepositoryResult<std::optional<std::string>> oldest_of_kind(db::Connection& connection, std::string_view matter_id,
                                                            std::string_view kind) {
  auto row = statements::first_row(connection, kOldestOfKindSql, matter_id, kind);
  if (!row) return fail(std::move(row).error());
  if (!row.value()) return std::optional<std::string>{};
  return std::optional<std::string>(row.value()->column_text(0));
}

// Holds references and views, not copies, so it must not outlive the call it is built for. A
// temporary passed in the braces, such as the hash in persist_bundle, lives just until that full
// expression ends.
struct VersionRow {
  const std::string& id;
  const std::string& artefact_id;
  std::int64_t number;
  const std::string& title;
  const std::string& content;
  std::string_view content_format;
  std::int64_t words;
  const std::string& hash;
  const std::string& metadata;
  const std::optional<std::string>& created_by;
};

// Inserts the version row. The content (up to 10 MiB) is bound where it stands, not copied: the row's
// caller holds it until the statement's lease ends and resets it.
Checked insert_version(db::Connection& connection, const VersionRow& v) {
  auto leased = connection.cached(kInsertVersionSql);
  if (!leased) return fail(repository_persistence_error());
  db::Statement& s = *leased.value();
  // The first four values take parameters 1 to 4 and the rest name their positions, so a change to
  // the column list in kInsertVersionSql must be matched here. The chain stops at the first bind
  // that fails, and the statement is then not run.
  const bool bound = s.bind_all(v.id, v.artefact_id, v.number, v.title) && s.bind_in_place(5, v.content) &&
                     s.bind(6, v.content_format) && s.bind(7, v.words) && s.bind(8, v.hash) &&
                     s.bind(9, v.metadata) && s.bind(10, v.created_by);
  if (!bound || !s.run()) return fail(repository_persistence_error());
  return ok_unit();
}

// The metadata as compact JSON text under its cap.
RepositoryResult<std::string> metadata_text(const Json& metadata) {
  auto text = json_field_text(metadata, "metadata", kMetadataMaxBytes);
  if (!text) return fail(repository_validation_error(std::move(text).error()));
  return std::move(text).value();
}

// Both ensure commands: the matter's oldest artefact of the kind, inserted with the title when there is none.
template <class Ensure>
RepositoryResult<ExecutorOutcome> ensure(db::Connection& connection, const Ensure& p, std::string_view kind,
                                         std::string event_type) {
  // The texts are checked before the first query, so a refused command touches no table.
  if (auto checked = require_texts({{p.matter_id, "matterId"}, {p.title, "title"}}); !checked) {
    return fail(std::move(checked).error());
  }
  auto found = oldest_of_kind(connection, p.matter_id, kind);
  if (!found) return fail(std::move(found).error());
  Json data = Json::object();
  // An artefact that already exists is answered as it is: the title in the command is not applied
  // to it.
  if (found.value()) {
    data["id"] = *found.value();
    data["created"] = false;
    return ExecutorOutcome{std::move(event_type), std::move(data)};
  }
  auto id = generate_prefixed_id("artefact");
  if (!id) return fail(std::move(id).error());
  if (auto inserted = run(connection, kInsertArtefactSql, id.value(), p.matter_id, kind, p.title); !inserted) {
    return fail(std::move(inserted).error());
  }
  data["id"] = id.value();
  data["created"] = true;
  return ExecutorOutcome{std::move(event_type), std::move(data)};
}

// Files a bundle once per digest and matter. A repeat gets the ids of the first filing with
// created false; otherwise the artefact, version, review and bundle rows are written in that order
// and the artefact is pointed at the new version. Nothing here rolls back, so after a failure the
// caller must undo the transaction to remove the rows already written.
RepositoryResult<ExecutorOutcome> persist_bundle(db::Connection& connection, const MatterIntelligenceBundlePersist& p) {
  if (auto checked = require_texts({{p.matter_id, "matterId"}, {p.bundle_digest, "bundleDigest"}}); !checked) {
    return fail(std::move(checked).error());
  }
  if (p.content.size() > kBundleContentMaxBytes) return fail(repository_validation_error("content is too large"));

  // Shared by the repeat and the first filing, so the two answers differ in nothing but the
  // created flag.
  auto answer = [](const FiledBundle& bundle, bool created) {
    Json data = Json::object();
    data["artefactId"] = bundle.artefact_id;
    data["artefactVersionId"] = bundle.artefact_version_id;
    data["created"] = created;
    data["reviewId"] = bundle.review_id;
    return ExecutorOutcome{"matterIntelligence.bundlePersisted", std::move(data)};
  };
  // Comes before the other queries and all writes: on a match, the title, content and metadata of
  // this command are ignored.
  auto filed = find_bundle_by_digest(connection, p.bundle_digest, p.matter_id);
  if (!filed) return fail(std::move(filed).error());
  if (filed.value()) return answer(*filed.value(), false);

  // With no artefact yet, only an id is made here; the insert below stores the row.
  auto existing = find_matter_intelligence_artefact(connection, p.matter_id);
  if (!existing) return fail(std::move(existing).error());
  std::string artefact_id;
  if (existing.value()) {
    artefact_id = *existing.value();
  } else {
    auto id = generate_prefixed_id("artefact");
    if (!id) return fail(std::move(id).error());
    artefact_id = std::move(id).value();
  }
  // Runs in both cases. For an artefact found above it changes nothing; for a new id it creates
  // the row that the version will belong to.
  if (auto inserted =
          run(connection, kInsertArtefactIfMissingSql, artefact_id, p.matter_id, kMatterIntelligence, p.title);
      !inserted) {
    return fail(std::move(inserted).error());
  }
  auto number = next_version_number(connection, artefact_id);
  if (!number) return fail(std::move(number).error());

  // The version and review ids come from the digest instead of random bytes, so they can be told
  // from the bundle alone. Digits of "ab12" give "matter-intelligence-version:ab12" and
  // "matter-intelligence-review:ab12".
  const std::string digits(strip_sha256_prefix(p.bundle_digest));
  const FiledBundle bundle{artefact_id, "matter-intelligence-version:" + digits, "matter-intelligence-review:" + digits};
  auto metadata = metadata_text(p.metadata);
  if (!metadata) return fail(std::move(metadata).error());

  if (auto written = insert_version(connection, {bundle.artefact_version_id, artefact_id, number.value(), p.title,
                                                 p.content, "text", count_words(p.content), sha256_hex(p.content),
                                                 metadata.value(), p.created_by});
      !written) {
    return fail(std::move(written).error());
  }
  // The review names the version, so it follows the version's insert. The bundle's creator is
  // stored as its reviewer.
  if (auto review = run(connection, kInsertPendingBundleReviewSql, bundle.review_id, bundle.artefact_version_id,
                        p.created_by);
      !review) {
    return fail(std::move(review).error());
  }
  // This is the row find_bundle_by_digest looks for, which makes a later repeat recognisable. The
  // digest is stored as it was given, not stripped, because the lookup compares it in that form.
  if (auto row = run(connection, kInsertBundleSql, p.bundle_digest, p.matter_id, artefact_id,
                     bundle.artefact_version_id, bundle.review_id);
      !row) {
    return fail(std::move(row).error());
  }
  // Comes last, so the artefact points to the new version only once the rows that belong to it are
  // in place.
  if (auto current = run(connection, kMakeCurrentSql, artefact_id, p.title, bundle.artefact_version_id); !current) {
    return fail(std::move(current).error());
  }
  return answer(bundle, true);
}

// Adds a version to an artefact that must already exist. There is no check for equal content:
// saving the same text twice makes two versions with the same hash and different numbers.
RepositoryResult<ExecutorOutcome> save_version(db::Connection& connection, const ArtefactVersionSave& p) {
  if (auto checked = require_texts({{p.title, "title"}}); !checked) return fail(std::move(checked).error());
  if (p.content.size() > kVersionContentMaxBytes) return fail(repository_validation_error("content is too large"));
  if (auto format = require_allowed_value(p.content_format, {"html", "text"}, "contentFormat"); !format) {
    return fail(std::move(format).error());
  }
  auto metadata = metadata_text(p.metadata);
  if (!metadata) return fail(std::move(metadata).error());
  // Tested after the conversion to text, so metadata that fails both checks reports the
  // conversion's error.
  if (!p.metadata.is_object()) return fail(repository_validation_error("metadata must be an object"));

  auto owned = artefact_in_matter(connection, p.artefact_id, p.matter_id);
  if (!owned) return fail(std::move(owned).error());
  // An artefact of another matter gets the same answer as one that does not exist.
  if (!owned.value()) return fail(repository_not_found("artefact"));
  auto number = next_version_number(connection, p.artefact_id);
  if (!number) return fail(std::move(number).error());
  auto id = generate_prefixed_id("artefact-version");
  if (!id) return fail(std::move(id).error());

  // The count and the hash are kept in locals because each is both stored in the row and returned
  // in the answer.
  const std::int64_t words = count_words(p.content);
  std::string hash = sha256_hex(p.content);
  if (auto written = insert_version(connection, {id.value(), p.artefact_id, number.value(), p.title, p.content,
                                                 p.content_format, words, hash, metadata.value(), p.created_by});
      !written) {
    return fail(std::move(written).error());
  }
  if (auto current = run(connection, kMakeCurrentSql, p.artefact_id, p.title, id.value()); !current) {
    return fail(std::move(current).error());
  }
  Json data = Json::object();
  data["artefactId"] = p.artefact_id;
  // The hash may be moved from only here: insert_version read it through a reference.
  data["contentHash"] = std::move(hash);
  data["id"] = id.value();
  data["versionNumber"] = number.value();
  data["wordCount"] = words;
  return ExecutorOutcome{"artefact.versionSaved", std::move(data)};
}

}  // namespace

// The digest alone is not enough: a bundle filed under another matter counts as not found.
RepositoryResult<std::optional<FiledBundle>> find_bundle_by_digest(db::Connection& connection,
                                                                   std::string_view bundle_digest,
                                                                   std::string_view matter_id) {
  auto row = statements::first_row(connection,
                                   "SELECT artefact_id,artefact_version_id,review_id FROM matter_intelligence_bundles "
                                   "WHERE bundle_digest=?1 AND matter_id=?2",
                                   bundle_digest, matter_id);
  if (!row) return fail(std::move(row).error());
  if (!row.value()) return std::optional<FiledBundle>{};
  db::Statement& s = *row.value();
  return std::optional<FiledBundle>(FiledBundle{s.column_text(0), s.column_text(1), s.column_text(2)});
}

// Makes the same choice as the ensure command for this kind, so a bundle is filed into the
// artefact that command answers.
RepositoryResult<std::optional<std::string>> find_matter_intelligence_artefact(db::Connection& connection,
                                                                               std::string_view matter_id) {
  return oldest_of_kind(connection, matter_id, kMatterIntelligence);
}

RepositoryResult<bool> artefact_in_matter(db::Connection& connection, std::string_view artefact_id,
                                          std::string_view matter_id) {
  auto row = statements::first_row(connection, "SELECT EXISTS(SELECT 1 FROM artefacts WHERE id=?1 AND matter_id=?2)",
                                   artefact_id, matter_id);
  if (!row) return fail(std::move(row).error());
  // SELECT EXISTS yields one row holding 0 or 1, so a missing row is a failure and not a "no".
  if (!row.value()) return fail(repository_persistence_error());
  return row.value()->column_int64(0) != 0;
}

// get_if gives null unless the command holds that type, so at most one branch runs. A variant that
// belongs to another executor falls through to the persistence error.
RepositoryResult<ExecutorOutcome> execute_artefact_version_command(db::Connection& connection,
                                                                   const RepositoryCommand& command) {
  if (const auto* p = std::get_if<ArtefactEnsureDefaultLegalDraft>(&command)) {
    return ensure(connection, *p, kLegalDraft, "artefact.defaultEnsured");
  }
  if (const auto* p = std::get_if<ArtefactEnsureMatterIntelligence>(&command)) {
    return ensure(connection, *p, kMatterIntelligence, "artefact.matterIntelligenceEnsured");
  }
  if (const auto* p = std::get_if<MatterIntelligenceBundlePersist>(&command)) return persist_bundle(connection, *p);
  if (const auto* p = std::get_if<ArtefactVersionSave>(&command)) return save_version(connection, *p);
  return fail(repository_persistence_error());
}

}  // namespace tessaron::repositories::artefacts

namespace tessaron::repositories {

// MAX over no rows is NULL, which COALESCE turns into 0, so a first version gets 1; with versions
// 1, 2 and 4 stored the answer is 5. The number is read, not reserved: the insert that uses it
// must follow in the same transaction.
RepositoryResult<std::int64_t> next_version_number(db::Connection& connection, std::string_view artefact_id) {
  auto row = statements::first_row(
      connection, "SELECT COALESCE(MAX(version_number),0)+1 FROM artefact_versions WHERE artefact_id=?1", artefact_id);
  if (!row) return fail(std::move(row).error());
  if (!row.value()) return fail(repository_persistence_error());
  return row.value()->column_int64(0);
}

}  // namespace tessaron::repositories
