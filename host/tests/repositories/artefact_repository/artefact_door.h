// Two matters on a real workspace with the process's executors, and the artefact and review commands as
// the drafting workspace sends them.
#pragma once

#include <string>
#include <utility>

#include "support/repository_door.h"

namespace tessaron::repositories::testing {

// Appends whole pieces, so the result has piece.size() * times bytes. three_byte_text builds on
// this: for 10,000 bytes it takes 3,333 three-byte characters and adds one letter.
inline std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Three-byte characters to `bytes`, the rest plain letters.
inline std::string three_byte_text(std::size_t bytes) { return repeated("\xE2\x82\xAC", bytes / 3) + std::string(bytes % 3, 'a'); }

// Every door starts with matter m-1 at revision 4 and m-2 at 9, so tests can count revisions from
// there and try ids across matters. Payload builders are static and separate from the senders, so
// a test can build a faulty payload and send it through the same path as a good one.
struct ArtefactDoor : RepositoryDoor {
  ArtefactDoor() {
    add_matter_at("m-1", 4);
    add_matter_at("m-2", 9);
  }

  ::tessaron::CommandReply ensure(const std::string& matter, std::string type = "artefactEnsureDefaultLegalDraft",
                                  std::string title = "Legal draft") {
    // No artefact id is known before this command, so the matter's id takes the place where save()
    // passes the artefact's.
    return matter_command(matter, "artefact", matter,
                          Json{{"type", std::move(type)}, {"matterId", matter}, {"title", std::move(title)}});
  }
  // The id of the matter's legal draft, ensured.
  std::string draft(const std::string& matter) {
    // Ensuring again gives the draft that is already there, so callers need not remember its id.
    // The check is an EXPECT because a gtest ASSERT cannot be used in a function that returns a
    // value.
    auto reply = ensure(matter);
    EXPECT_TRUE(reply.ok) << reply.value.dump();
    return reply.value["data"]["id"].get<std::string>();
  }
  static Json version(const std::string& matter, const std::string& artefact, std::string content,
                      std::string title = "Draft", std::string format = "html", Json metadata = Json::object()) {
    return Json{{"type", "artefactVersionSave"}, {"matterId", matter},          {"artefactId", artefact},
                {"title", std::move(title)},     {"content", std::move(content)}, {"contentFormat", std::move(format)},
                {"metadata", std::move(metadata)}, {"createdBy", "lawyer-1"}};
  }
  ::tessaron::CommandReply save(const Json& payload) {
    // The matter and the artefact are read out of the payload, so the address of the command and
    // its body agree. The payload must hold both as strings.
    return matter_command(payload["matterId"].get<std::string>(), "artefact", payload["artefactId"].get<std::string>(),
                          payload);
  }
  // The id of a new version of the matter's legal draft.
  std::string saved_version(const std::string& matter, std::string content = "<p>Text</p>") {
    // Sends two commands, ensure and save, which take a fresh m-1 from revision 4 to 6. Called
    // twice for one matter, it gives two versions of the same draft.
    auto reply = save(version(matter, draft(matter), std::move(content)));
    EXPECT_TRUE(reply.ok) << reply.value.dump();
    return reply.value["data"]["id"].get<std::string>();
  }

  // The digest stands both at the top and inside the metadata; passing it once keeps the two
  // equal.
  static Json bundle(const std::string& matter, const std::string& digest, std::string content = "Bundle text") {
    return Json{{"type", "matterIntelligenceBundlePersist"},
                {"matterId", matter},
                {"bundleDigest", digest},
                {"title", "Matter intelligence"},
                {"content", std::move(content)},
                {"metadata", Json{{"bundleDigest", digest}, {"components", Json::array()}}},
                {"createdBy", nullptr}};
  }
  ::tessaron::CommandReply file(const Json& payload) {
    // A bundle is addressed by its digest, since the payload carries no id of its own.
    return matter_command(payload["matterId"].get<std::string>(), "matterIntelligenceBundle",
                          payload["bundleDigest"].get<std::string>(), payload);
  }

  // The findings and the email are Json, not a list and a string, so that a test can send values
  // of the wrong type or null. The reviewer's id stays null; only the email can name a reviewer
  // here.
  static Json submission(const std::string& matter, const std::string& id, const std::string& version,
                         Json findings = Json::array(), std::string note = "", Json email = nullptr) {
    return Json{{"type", "reviewSubmit"},   {"id", id},           {"matterId", matter},
                {"artefactVersionId", version}, {"reviewerId", nullptr}, {"reviewerEmail", std::move(email)},
                {"findings", std::move(findings)}, {"note", std::move(note)}};
  }
  ::tessaron::CommandReply submit(const Json& payload) {
    return matter_command(payload["matterId"].get<std::string>(), "review", payload["id"].get<std::string>(), payload);
  }
  // `id` names the decision itself and `review` the request it decides. The version is sent as
  // well and has to be the one the request was made for.
  static Json decision(const std::string& matter, const std::string& id, const std::string& review,
                       const std::string& version, std::string status, std::string decided_by = "partner-1",
                       std::string note = "") {
    return Json{{"type", "reviewDecide"},  {"id", id},           {"matterId", matter},
                {"reviewId", review},      {"artefactVersionId", version}, {"status", std::move(status)},
                {"decidedBy", std::move(decided_by)}, {"note", std::move(note)}};
  }
  ::tessaron::CommandReply decide(const Json& payload) {
    // Addressed by the decision's own id, not by that of the request.
    return matter_command(payload["matterId"].get<std::string>(), "reviewDecision", payload["id"].get<std::string>(),
                          payload);
  }

  // Everything the artefact commands write, with the revisions and the audit log.
  std::string tables() {
    // Compared before and after a refused command to show that it wrote nothing. The ifnull calls
    // matter: in SQL, joining text with NULL gives NULL, and group_concat skips NULL, so a row
    // without a current version would drop out of the text. Version content enters by its length
    // alone.
    return snapshot() +
           column("SELECT group_concat(id || ',' || kind || ',' || title || ',' || ifnull(current_version_id, '-'), ';') "
                  "FROM artefacts") +
           column("SELECT group_concat(id || ',' || version_number || ',' || length(content), ';') FROM artefact_versions") +
           column("SELECT group_concat(id || ',' || status || ',' || ifnull(decision_of_review_id, '-'), ';') FROM reviews") +
           column("SELECT group_concat(id, ';') FROM approvals") +
           column("SELECT group_concat(bundle_digest, ';') FROM matter_intelligence_bundles");
  }
};

}  // namespace tessaron::repositories::testing
