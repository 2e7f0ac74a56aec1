// The items of the artefact queries: artefacts, their versions and their reviews, as tables of
// (member, column, value rule) in ascending byte order of the member names (queries/row_mapping.h), and
// the statement of the reviews of every version of one artefact.
#pragma once

#include "repositories/queries/row_mapping.h"

namespace tessaron::repositories::items {

// id, matter_id, kind, title, current_version_id, created_at, updated_at
inline constexpr ItemMember kArtefact[] = {
    {"createdAt", 5, ValueRule::text}, {"currentVersionId", 4, ValueRule::optional_text}, {"id", 0, ValueRule::text},
    {"kind", 2, ValueRule::text},      {"matterId", 1, ValueRule::text},  {"title", 3, ValueRule::text},
    {"updatedAt", 6, ValueRule::text},
};

// id, artefact_id, version_number, title, content, content_format, word_count, content_hash, metadata_json,
// created_by, created_at
inline constexpr ItemMember kArtefactVersion[] = {
    {"artefactId", 1, ValueRule::text},      {"content", 4, ValueRule::text},
    {"contentFormat", 5, ValueRule::text},   {"contentHash", 7, ValueRule::text},
    {"createdAt", 10, ValueRule::text},      {"createdBy", 9, ValueRule::optional_text},
    {"id", 0, ValueRule::text},              {"metadata", 8, ValueRule::json_or_object},
    {"title", 3, ValueRule::text},           {"versionNumber", 2, ValueRule::integer},
    {"wordCount", 6, ValueRule::integer},
};

// id, artefact_version_id, reviewer_id, reviewer_email, status, findings_json, note, submitted_at,
// decided_at, decision_of_review_id
inline constexpr ItemMember kReview[] = {
    {"artefactVersionId", 1, ValueRule::text},         {"decidedAt", 8, ValueRule::optional_text},
    {"decisionOfReviewId", 9, ValueRule::optional_text}, {"findings", 5, ValueRule::json_or_array},
    {"id", 0, ValueRule::text},                        {"note", 6, ValueRule::text},
    {"reviewer", 2, ValueRule::reviewer},              {"status", 4, ValueRule::text},
    {"submittedAt", 7, ValueRule::text},
};

static_assert(members_in_name_order(kArtefact) && members_in_name_order(kArtefactVersion) &&
              members_in_name_order(kReview));

// The reviews of every version of the artefact ?1, oldest submission first, ties by id.
inline constexpr const char* kArtefactReviewsSql =
    "SELECT r.id,r.artefact_version_id,r.reviewer_id,r.reviewer_email,r.status,"
    "r.findings_json,r.note,r.submitted_at,r.decided_at,r.decision_of_review_id "
    "FROM reviews r JOIN artefact_versions v ON v.id=r.artefact_version_id "
    "WHERE v.artefact_id=?1 ORDER BY r.submitted_at,r.id";

}  // namespace tessaron::repositories::items
