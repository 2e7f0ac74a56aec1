/*
 * Exercises the path of a command envelope from its checks to its stored effect. The binding tests
 * call check_command_binding directly, with no database, and compare its message. The dispatch
 * tests each build their own workspace and send envelopes through it: envelope fields are checked
 * first, then the binding to the payload, then the command id and the scope's revision, before an
 * executor runs. Replies are compared as exact text, so wording and member order count as
 * behaviour. Where a command must change nothing, a snapshot taken before it is compared with one
 * taken after.
 */
#include "repositories/dispatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/json_reader.h"
#include "support/repository_workspace.h"

namespace tessaron::repositories {
namespace {

using testing::chronology_add;
using testing::envelope_of;
using testing::error_json;
using testing::matter_scope;
using testing::RepositoryWorkspace;

// Goes through the library's own error constructor and serialiser, so rows using it check which
// message was chosen, not the JSON shape around it. Tests that care about the shape spell the JSON
// out as a literal.
std::string validation(const std::string& message) {
  return repository_error_to_json(repository_validation_error(message)).dump();
}

// Folds success and failure into one string so a table can hold both in a single column; a failure
// is represented by its bare message, without its error code.
std::string binding_answer(const CommandEnvelope& envelope) {
  auto bound = check_command_binding(envelope);
  return bound.ok() ? "ok" : bound.error().text;
}

// P has to be named by the caller, because the variant's type cannot be deduced from a lambda.
// Naming it also lets a generic lambda taking auto& convert to the std::function parameter.
template <class P>
RepositoryCommand payload(const std::function<void(P&)>& set) {
  // Value-initialised, so scalar fields a row does not set start at zero instead of an
  // indeterminate value.
  P p{};
  set(p);
  // The return converts P into the RepositoryCommand variant, which selects the alternative that
  // later decides the binding rule.
  return p;
}

// Well formed: the prefix followed by exactly 64 lowercase hex characters. Rows break one property
// at a time, using uppercase letters or dropping the prefix.
const std::string kDigest = "sha256:" + std::string(64, 'a');
// Equally well formed but different, so a refusal that involves it comes from the comparison and
// not from the format.
const std::string kOtherDigest = "sha256:" + std::string(64, 'b');

// The digest is passed separately from the payload's own bundle_digest so that a row can make the
// two disagree.
Json bundle_metadata(const std::string& echoed, const char* components) {
  Json metadata = Json::object();
  metadata["bundleDigest"] = echoed;
  // A null pointer leaves the member out altogether, which is a different case from "[]" (present
  // and empty) and "{}" (present with the wrong type). The text must parse, since value() is taken
  // unchecked.
  if (components != nullptr) metadata["components"] = read_json(components).value();
  return metadata;
}

// Where a row breaks two rules, its answer shows which is tested first: the uppercase export hash
// also sits in scope m-2, yet the hash message wins over the mismatch. Other rows keep the
// envelope and payload in agreement so that the content rule alone can refuse: digest "x" matches
// entity "x", and the blank request matches a blank entity.
TEST(CommandBinding, EveryRuleAndExtraCheck) {
  // No workspace with this id has to exist, because binding looks at the scope's type for
  // workspace commands and not at its id. Finding the scope is left to dispatch.
  const Scope workspace{"workspace", "w-1"};
  const Scope m1 = matter_scope("m-1");
  // A create is addressed to the workspace scope while its entity is the new matter's id; the same
  // payload under the matter's own scope is refused.
  const auto matter_create = payload<MatterCreate>([](auto& p) { p.id = "m-1"; });
  const auto matter_update = payload<MatterUpdate>([](auto& p) { p.id = "m-1"; });
  const auto document_remove = payload<DocumentRemove>([](auto& p) { p.id = "d-1", p.matter_id = "m-1"; });
  const auto review_decide = payload<ReviewDecide>([](auto& p) { p.id = "r-1", p.matter_id = "m-1"; });
  const auto chronology_clear = payload<ChronologyClear>([](auto& p) { p.matter_id = "m-1"; });
  const auto brief = payload<MatterBriefSave>([](auto& p) { p.matter_id = "m-1"; });
  // Has two candidate ids. The envelope's entity must be the task's id, while the matter id is
  // matched against the scope.
  const auto task_add = payload<TaskAdd>([](auto& p) { p.matter_id = "m-1", p.task.id = "t-1"; });
  const auto client_update = payload<ClientUpdate>([](auto& p) { p.id = "c-1"; });
  const auto setting = payload<SettingSet>([](auto& p) { p.key = "theme"; });
  const auto version_save = payload<ArtefactVersionSave>([](auto& p) { p.matter_id = "m-1", p.artefact_id = "a-1"; });
  // The inner lambda can capture hash by reference because payload calls it before returning,
  // while the parameter is still alive.
  const auto export_with = [](std::string hash) {
    return payload<ControlledDraftingExportAuthorize>([&](auto& p) {
      p.matter_id = "m-1", p.artefact_id = "a-1", p.content_hash = hash;
    });
  };
  // The rows vary the length, not the content. The accepted range is 1 to 10 * 1024 * 1024 =
  // 10,485,760 bytes inclusive, so the rows probe 0, 1, the limit and one byte past it.
  const auto proposal_with = [](std::string request, std::size_t bytes) {
    return payload<ControlledDraftingProposalPersist>([&](auto& p) {
      p.matter_id = "m-1", p.desktop_request_id = request, p.result_bytes.assign(bytes, 7);
    });
  };
  // Metadata is moved out of the by-value parameter inside the setter, which is sound because
  // payload runs its setter exactly once.
  const auto bundle_with = [](std::string digest, Json metadata) {
    return payload<MatterIntelligenceBundlePersist>([&](auto& p) {
      p.matter_id = "m-1", p.bundle_digest = digest, p.metadata = std::move(metadata);
    });
  };
  // Takes JSON text so that rows can supply receipts of the wrong shape, such as an array. A
  // numeric candidate 1 is refused even with entity "1": numbers are not converted to text for the
  // comparison.
  const auto approve_with = [](const char* receipt) {
    return payload<ControlledDraftingApprove>([&](auto& p) {
      p.matter_id = "m-1", p.approval_receipt = read_json(receipt).value();
    });
  };
  const std::string mismatch = "command envelope does not match its payload";
  // Creation has its own message, given for a wrong scope, a wrong entity and an absent entity
  // alike.
  const std::string create_mismatch = "matter create envelope does not match its payload";
  // An entity of nullopt means the envelope names none, which is distinct from naming the wrong
  // one. Ids are compared exactly: "m-1 " with a trailing space does not match "m-1", and "Theme"
  // does not match "theme".
  const struct {
    const char* name;
    Scope scope;
    std::optional<std::string> entity;
    RepositoryCommand command;
    std::string answer;
  } rows[] = {
      {"create", workspace, "m-1", matter_create, "ok"},
      {"create in a matter scope", m1, "m-1", matter_create, create_mismatch},
      {"create of another entity", workspace, "m-2", matter_create, create_mismatch},
      {"create without an entity", workspace, std::nullopt, matter_create, create_mismatch},
      {"update", m1, "m-1", matter_update, "ok"},
      {"update of another scope", matter_scope("m-2"), "m-1", matter_update, mismatch},
      {"update with a padded scope", matter_scope("m-1 "), "m-1", matter_update, mismatch},
      {"update of another entity", m1, "m-2", matter_update, mismatch},
      {"update in the workspace", {"workspace", "m-1"}, "m-1", matter_update, mismatch},
      {"record of a matter", m1, "d-1", document_remove, "ok"},
      {"record named by its matter", m1, "m-1", document_remove, mismatch},
      {"review decision", m1, "r-1", review_decide, "ok"},
      {"matter-wide record", m1, "m-1", chronology_clear, "ok"},
      {"matter-wide record of an entity", m1, "x", chronology_clear, mismatch},
      {"brief", m1, "m-1", brief, "ok"},
      {"task by its id", m1, "t-1", task_add, "ok"},
      {"task by its matter", m1, "m-1", task_add, mismatch},
      {"client, any workspace id", {"workspace", "not-the-workspace"}, "c-1", client_update, "ok"},
      {"client in a matter", m1, "c-1", client_update, mismatch},
      {"client without an entity", workspace, std::nullopt, client_update, mismatch},
      {"setting", workspace, "theme", setting, "ok"},
      {"setting of another key", workspace, "Theme", setting, mismatch},
      {"artefact version", m1, "a-1", version_save, "ok"},
      {"export", m1, "a-1", export_with(kDigest), "ok"},
      {"export with an uppercase hash", matter_scope("m-2"), "a-1",
       export_with("sha256:" + std::string(64, 'A')), "controlled export content hash is invalid"},
      {"export with a bare hash", m1, "a-1", export_with(std::string(64, 'a')),
       "controlled export content hash is invalid"},
      {"proposal of 1 byte", m1, "r-1", proposal_with("r-1", 1), "ok"},
      {"proposal of 10 MiB", m1, "r-1", proposal_with("r-1", 10'485'760), "ok"},
      {"proposal of no bytes", m1, "r-1", proposal_with("r-1", 0), "controlled drafting binding is invalid"},
      {"proposal over 10 MiB", m1, "r-1", proposal_with("r-1", 10'485'761), "controlled drafting binding is invalid"},
      {"proposal of a blank request", m1, " ", proposal_with(" ", 1), "controlled drafting binding is invalid"},
      {"proposal of another entity", m1, "r-2", proposal_with("r-1", 1), mismatch},
      {"bundle", m1, kDigest, bundle_with(kDigest, bundle_metadata(kDigest, "[]")), "ok"},
      {"bundle with components", m1, kDigest,
       bundle_with(kDigest, bundle_metadata(kDigest, (R"([{"componentDigest":")" + kOtherDigest + R"("}])").c_str())),
       "ok"},
      {"bundle with a bad digest", m1, "x", bundle_with("x", bundle_metadata("x", "[]")), "bundleDigest is invalid"},
      {"bundle echoing another digest", m1, kDigest, bundle_with(kDigest, bundle_metadata(kOtherDigest, "[]")),
       "bundleDigest is invalid"},
      {"bundle with metadata that is no object", m1, kDigest, bundle_with(kDigest, Json::array()),
       "bundleDigest is invalid"},
      {"bundle without components", m1, kDigest, bundle_with(kDigest, bundle_metadata(kDigest, nullptr)),
       "component digest metadata is invalid"},
      {"bundle with components that are no array", m1, kDigest, bundle_with(kDigest, bundle_metadata(kDigest, "{}")),
       "component digest metadata is invalid"},
      {"bundle with a bad component", m1, kDigest,
       bundle_with(kDigest, bundle_metadata(kDigest, (R"([{"componentDigest":")" + kOtherDigest + R"("},{"componentDigest":"sha256:1"}])").c_str())),
       "componentDigest is invalid"},
      {"bundle with a component that is no object", m1, kDigest, bundle_with(kDigest, bundle_metadata(kDigest, "[1]")),
       "componentDigest is invalid"},
      {"bundle of another entity", m1, kOtherDigest, bundle_with(kDigest, bundle_metadata(kDigest, "[]")), mismatch},
      {"approval", m1, "v-1", approve_with(R"({"candidateVersionId":"v-1"})"), "ok"},
      {"approval of another candidate", m1, "v-2", approve_with(R"({"candidateVersionId":"v-1"})"), mismatch},
      {"approval without a candidate", m1, "v-1", approve_with(R"({"receiptId":"x"})"),
       "controlled approval candidate missing"},
      {"approval with a numeric candidate", m1, "1", approve_with(R"({"candidateVersionId":1})"),
       "controlled approval candidate missing"},
      {"approval that is no object", m1, "v-1", approve_with(R"(["v-1"])"), "controlled approval candidate missing"},
  };
  // Command id and revision are the same throughout, as neither affects the binding. The row name
  // is attached because a failure would otherwise point at this one line for the whole table.
  for (const auto& row : rows) {
    EXPECT_EQ(binding_answer(envelope_of("c-1", row.scope, row.entity, 0, row.command)), row.answer) << row.name;
  }
}

// Sends each variant twice with the same entity, once in the matter scope and once in a workspace
// scope that carries the same id. The scope type is then the sole difference and must be what
// causes the refusal.
TEST(CommandBinding, TheDraftingVariantsAreMatterCommandsOnly) {
  Json bundle_meta = bundle_metadata(kDigest, "[]");
  // Pairs a command with the entity id it binds to, which is taken from a different place per
  // variant: the matter id, the bundle digest, the request id, the artefact id or the record's own
  // id.
  const std::pair<RepositoryCommand, std::string> variants[] = {
      {payload<ArtefactEnsureDefaultLegalDraft>([](auto& p) { p.matter_id = "m-1"; }), "m-1"},
      {payload<ArtefactEnsureMatterIntelligence>([](auto& p) { p.matter_id = "m-1"; }), "m-1"},
      {payload<MatterIntelligenceBundlePersist>([&](auto& p) {
         p.matter_id = "m-1", p.bundle_digest = kDigest, p.metadata = bundle_meta;
       }),
       kDigest},
      {payload<ControlledDraftingProposalPersist>([](auto& p) {
         p.matter_id = "m-1", p.desktop_request_id = "r-1", p.result_bytes.assign(1, 7);
       }),
       "r-1"},
      {payload<ControlledDraftingExportAuthorize>([](auto& p) {
         p.matter_id = "m-1", p.artefact_id = "a-1", p.content_hash = kDigest;
       }),
       "a-1"},
      {payload<ControlledDraftingApprove>([](auto& p) {
         // The entity here comes from inside the receipt's JSON, not from a field of the command.
         p.matter_id = "m-1", p.approval_receipt = read_json(R"({"candidateVersionId":"v-1"})").value();
       }),
       "v-1"},
      {payload<ArtefactVersionSave>([](auto& p) { p.matter_id = "m-1", p.artefact_id = "a-1"; }), "a-1"},
      {payload<ReviewSubmit>([](auto& p) { p.id = "r-1", p.matter_id = "m-1"; }), "r-1"},
      {payload<ReviewDecide>([](auto& p) { p.id = "d-1", p.matter_id = "m-1"; }), "d-1"},
  };
  for (const auto& [command, entity] : variants) {
    const std::string tag(repository_command_tag(command));
    EXPECT_EQ(binding_answer(envelope_of("c-1", matter_scope("m-1"), entity, 0, command)), "ok") << tag;
    // The id "m-1" still equals the payload's matter id, so a rule comparing ids without the scope
    // type would wrongly answer "ok".
    EXPECT_EQ(binding_answer(envelope_of("c-1", {"workspace", "m-1"}, entity, 0, command)),
              "command envelope does not match its payload")
        << tag;
  }
}

// Rows with several faults fix the order: version 2 with an empty id and a bad scope type reports
// the version, and a negative revision with a wrong entity reports the envelope, not the binding.
// All rows share one workspace, and the closing accepted row still expects revision 0, so it also
// fails if an earlier row was let through.
TEST(CommandDispatch, ChecksComeInTheirOrder) {
  RepositoryWorkspace w;
  w.add_matter("m-1");
  // Starts from an envelope that would be accepted, so a refusal can be put down to what the row
  // changed.
  const auto with = [](const std::function<void(CommandEnvelope&)>& change) {
    CommandEnvelope envelope = chronology_add("c-1", "m-1", "e-1", 0);
    change(envelope);
    return envelope;
  };
  const std::string accepted = "ok";
  // The command id limit counts UTF-8 bytes, not characters. The accented letter takes two bytes,
  // so 100 + 2 + 99 = 201 is refused although it is 200 characters, and 100 + 2 + 98 = 200 is
  // accepted. Blank means Unicode white space too: the ideographic space and the no-break space
  // are both refused.
  const struct {
    const char* name;
    CommandEnvelope envelope;
    std::string answer;
  } rows[] = {
      {"version first", with([](auto& e) { e.command_version = 2, e.command_id = "", e.scope.scope_type = "x"; }),
       validation("commandVersion must be 1")},
      {"version 0", with([](auto& e) { e.command_version = 0; }), validation("commandVersion must be 1")},
      {"empty id", with([](auto& e) { e.command_id = ""; }), validation("commandId is invalid")},
      {"blank id", with([](auto& e) { e.command_id = " \t\u3000"; }), validation("commandId is invalid")},
      {"201 bytes", with([](auto& e) { e.command_id = std::string(100, 'a') + "\u00e9" + std::string(99, 'b'); }),
       validation("commandId is invalid")},
      {"scope type in capitals", with([](auto& e) { e.scope.scope_type = "Matter"; }), validation("scope is invalid")},
      {"blank scope id", with([](auto& e) { e.scope.scope_id = "\u00a0"; }), validation("scope is invalid")},
      {"negative revision", with([](auto& e) { e.expected_revision = -1; }), validation("command envelope is invalid")},
      {"blank actor", with([](auto& e) { e.actor.actor_type = " "; }), validation("command envelope is invalid")},
      {"blank entity type", with([](auto& e) { e.entity.entity_type = ""; }), validation("command envelope is invalid")},
      {"envelope before binding", with([](auto& e) { e.expected_revision = -1, e.entity.entity_id = "x"; }),
       validation("command envelope is invalid")},
      {"binding", with([](auto& e) { e.entity.entity_id = "x"; }),
       validation("command envelope does not match its payload")},
      {"a matter without a revision row", chronology_add("c-2", "m-9", "e-2", 0),
       repository_error_to_json(repository_not_found("scope")).dump()},
      {"200 bytes", with([](auto& e) { e.command_id = std::string(100, 'a') + "\u00e9" + std::string(98, 'b'); }),
       accepted},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(error_json(w.send(row.envelope)), row.answer) << row.name;
  }
  // An unapproved path is refused before any check.
  testing_support::TempFolder elsewhere;
  // Had the envelope checks run first, version 2 would have produced the commandVersion message.
  // The persistence error below therefore shows which refusal came earlier.
  const CommandEnvelope invalid = with([](auto& e) { e.command_version = 2; });
  EXPECT_EQ(error_json(dispatch_repository_command(w.state, w.store, "main", elsewhere.path(), invalid, w.executors)),
            R"({"code":"PERSISTENCE_ERROR","message":"The local repository operation failed"})");
  // Here the folder is the workspace's own and the name differs from "main", so either argument
  // alone is enough for a refusal.
  EXPECT_EQ(error_json(dispatch_repository_command(w.state, w.store, "other", w.folder, invalid, w.executors)),
            R"({"code":"PERSISTENCE_ERROR","message":"The local repository operation failed"})");
}

// Follows one accepted command into the places it must show up: the scope's revision, the reply,
// the audit event and the executor's own table.
TEST(CommandDispatch, ACommandAdvancesItsScopeOnceAndRecordsItsEvent) {
  RepositoryWorkspace w;
  w.add_matter("m-1");
  const CommandEnvelope envelope = chronology_add("c-1", "m-1", "e-1", 0);
  auto reply = w.send(envelope);
  ASSERT_TRUE(reply.ok()) << error_json(reply);
  EXPECT_EQ(w.revision_of("m-1"), 1);
  const CommandReply& r = reply.value();
  // The id is checked by length alone; its value is then read back from the reply and spliced into
  // the expected JSON.
  EXPECT_EQ(r.event.event_id.size(), 38u);
  EXPECT_EQ(command_reply_to_json(r).dump(),
            R"({"commandId":"c-1","revision":1,"event":{"eventId":")" + r.event.event_id +
                R"(","eventVersion":1,"eventType":"chronology.added","entityType":"chronology","entityId":"e-1"},)"
                R"("data":{"id":"e-1"}})");
  // Joins the columns into one string so a single comparison covers the whole event. In SQLite,
  // joining with NULL yields NULL, so without ifnull the absent actor id would blank out the
  // entire result. The last column must equal the hash computed from the envelope that was sent.
  EXPECT_EQ(w.text("SELECT matter_id || '|' || actor_type || '|' || ifnull(actor_id, 'NULL') || '|' || event_type || "
                   "'|' || entity_type || '|' || entity_id || '|' || payload_json || '|' || event_version || '|' || "
                   "revision || '|' || command_id || '|' || command_hash FROM audit_events"),
            "m-1|local-user|NULL|chronology.added|chronology|e-1|{\"data\":{\"id\":\"e-1\"}}|1|1|c-1|" +
                compute_command_hash(envelope).value());
  EXPECT_EQ(w.integer("SELECT COUNT(*) FROM chronology"), 1);
}

// The repeated command still expects revision 0 while the scope stands at 2. It succeeds because a
// known id with identical content is answered before the revision is compared; the other order
// would turn a harmless retry into a conflict.
TEST(CommandDispatch, ARepeatedCommandReplaysAfterItsScopeMovedOn) {
  RepositoryWorkspace w;
  w.add_matter("m-1");
  auto first = w.send(chronology_add("c-1", "m-1", "e-1", 0));
  ASSERT_TRUE(first.ok()) << error_json(first);
  ASSERT_TRUE(w.send(chronology_add("c-2", "m-1", "e-2", 1)).ok());
  // Taken after the second command, so the comparison isolates what the replay itself does.
  const std::string before = w.snapshot();
  auto again = w.send(chronology_add("c-1", "m-1", "e-1", 0));
  ASSERT_TRUE(again.ok()) << error_json(again);
  // The caller gets the original reply back, not one rebuilt from the scope's present revision.
  EXPECT_EQ(again.value(), first.value());
  EXPECT_EQ(w.snapshot(), before);
  EXPECT_EQ(w.revision_of("m-1"), 2);
}

// Each envelope differs from the stored one in a single respect: expected revision, actor id or a
// payload member. All three therefore count as command content.
TEST(CommandDispatch, AReusedCommandIdWithOtherContentIsRefused) {
  RepositoryWorkspace w;
  w.add_matter("m-1");
  ASSERT_TRUE(w.send(chronology_add("c-1", "m-1", "e-1", 0)).ok());
  const std::string before = w.snapshot();
  CommandEnvelope with_actor = chronology_add("c-1", "m-1", "e-1", 0);
  with_actor.actor.actor_id = "someone";
  CommandEnvelope with_member = chronology_add("c-1", "m-1", "e-1", 0);
  // std::get throws if the payload holds another alternative, so this relies on chronology_add
  // building a ChronologyAdd.
  std::get<ChronologyAdd>(with_member.payload).event = "Hearing adjourned";
  // The first envelope expects revision 1, which is current, so nothing but the reused id can
  // refuse it. The other two carry the stale revision 0 and still get the id message, which puts
  // the id check ahead of the revision check.
  for (const CommandEnvelope& envelope : {chronology_add("c-1", "m-1", "e-1", 1), with_actor, with_member}) {
    EXPECT_EQ(error_json(w.send(envelope)), validation("commandId is already bound to different command content"));
  }
  EXPECT_EQ(w.snapshot(), before);
}

TEST(CommandDispatch, CommandIdsAreTakenUntrimmed) {
  RepositoryWorkspace w;
  w.add_matter("m-1");
  auto plain = w.send(chronology_add("abc", "m-1", "e-1", 0));
  // Were ids trimmed, this would count as "abc" reused with other content and be refused.
  auto padded = w.send(chronology_add(" abc", "m-1", "e-2", 1));
  ASSERT_TRUE(plain.ok()) << error_json(plain);
  ASSERT_TRUE(padded.ok()) << error_json(padded);
  EXPECT_EQ(padded.value().command_id, " abc");
  // The brackets make the leading space visible in the stored ids.
  EXPECT_EQ(w.text("SELECT group_concat('[' || command_id || ']', '') FROM audit_events ORDER BY id"), "[abc][ abc]");
}

TEST(CommandDispatch, ScopesWithoutARowAndStaleRevisionsRunNoExecutor) {
  RepositoryWorkspace w;
  w.add_matter("m-1");
  int runs = 0;
  // A copy, not a reference: the slot is overwritten next, and a wrapper calling through the slot
  // would call itself without end.
  Executor add = w.executors[testing::index_of<ChronologyAdd>()];
  // Counts and then forwards, so accepted commands still take effect. It captures runs and add by
  // reference, so both must stay alive for as long as commands are sent.
  w.executors[testing::index_of<ChronologyAdd>()] = [&](db::Connection& c, const RepositoryCommand& command) {
    ++runs;
    return add(c, command);
  };
  const std::string not_found = R"({"code":"NOT_FOUND","entity":"scope"})";
  EXPECT_EQ(error_json(w.send(chronology_add("c-1", "m-9", "e-1", 0))), not_found);
  SettingSet theme;
  theme.key = "theme";
  theme.value = "dark";
  // The binding accepts any workspace id, so the refusal comes from looking the scope up. The same
  // payload under the real workspace id gets a different error below, which shows that the scope
  // is resolved before the missing executor matters.
  EXPECT_EQ(error_json(w.send(envelope_of("c-2", {"workspace", "not-the-workspace"}, "theme", 0, theme, "setting"))),
            not_found);
  // A variant whose executor is not built yet.
  EXPECT_EQ(error_json(w.send(envelope_of("c-3", {"workspace", w.workspace_id}, "theme", 0, theme, "setting"))),
            R"({"code":"PERSISTENCE_ERROR","message":"The local repository operation failed"})");

  ASSERT_TRUE(w.send(chronology_add("c-4", "m-1", "e-1", 0)).ok());
  const std::string before = w.snapshot();
  // One value behind the current revision 1 and two ahead of it: the expected revision must be
  // equal, not merely recent enough.
  for (const std::int64_t stale : {0, 2, 9}) {
    // Reuses one command id with changing content. A refused command must not claim its id, or the
    // second pass would report a reused id instead of a conflict.
    auto refused = w.send(chronology_add("c-5", "m-1", "e-2", stale));
    ASSERT_FALSE(refused.ok());
    const Json rejection = repository_error_to_json(refused.error());
    EXPECT_EQ(rejection.dump(), R"({"code":"REVISION_CONFLICT","current_revision":1})");
    EXPECT_TRUE(rejection["current_revision"].is_number_integer());
  }
  // The single run belongs to c-4. This has to be checked before the last send, which reaches the
  // executor again.
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(w.snapshot(), before);
  // The id refused three times above is accepted once the revision is right, so a caller may
  // correct the revision and resend.
  EXPECT_TRUE(w.send(chronology_add("c-5", "m-1", "e-2", 1)).ok());
}

// Two counters move here. The workspace goes 0, 1 on the create, 2 on the delete and 3 on the
// second create; the matter goes 0, 1 on the update, 2 on the delete and 3 when it is created
// again.
TEST(CommandDispatch, AReCreatedMatterContinuesItsRevisionSoACommandForTheOldOneConflicts) {
  RepositoryWorkspace w;
  // Uses the real workspace id, because dispatch must find a revision row for the scope.
  const Scope workspace{"workspace", w.workspace_id};
  MatterCreate create;
  create.id = "m-1";
  create.name = "Matter";
  MatterUpdate update;
  update.id = "m-1";
  update.name = "Renamed";
  MatterDelete remove;
  remove.id = "m-1";
  ASSERT_TRUE(w.send(envelope_of("create-1", workspace, "m-1", 0, create)).ok());
  // Creating a matter advances the workspace, the scope it was sent to; the new matter itself
  // starts at 0.
  EXPECT_EQ(w.revision_of("m-1"), 0);
  ASSERT_TRUE(w.send(envelope_of("update-1", matter_scope("m-1"), "m-1", 0, update)).ok());
  auto removed = w.send(envelope_of("delete-1", matter_scope("m-1"), "m-1", 1, remove));
  ASSERT_TRUE(removed.ok()) << error_json(removed);
  // The reply carries the matter's own revision, as the delete was sent to the matter's scope. The
  // workspace's revision travels separately in the data.
  EXPECT_EQ(removed.value().revision, 2);
  EXPECT_EQ(removed.value().data["workspaceRevision"], 2);  // the create and the delete each moved it
  // The 2 is the workspace's revision, needed because the create is addressed there. It equals the
  // deleted matter's last revision by coincidence.
  auto again = w.send(envelope_of("create-2", workspace, "m-1", 2, create));
  ASSERT_TRUE(again.ok()) << error_json(again);
  // Neither restarted at 0 nor left at 2. Staying at 2 would let the queued update below match and
  // change a matter it was never meant for.
  EXPECT_EQ(w.revision_of("m-1"), 3);
  // Queued for the deleted matter at its last revision.
  EXPECT_EQ(error_json(w.send(envelope_of("update-2", matter_scope("m-1"), "m-1", 2, update))),
            R"({"code":"REVISION_CONFLICT","current_revision":3})");
  EXPECT_TRUE(w.send(envelope_of("update-3", matter_scope("m-1"), "m-1", 3, update)).ok());
}

}  // namespace
}  // namespace tessaron::repositories
