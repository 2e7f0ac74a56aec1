/*
 * Pins down the written forms of repository commands and the digests taken over them. Payload
 * texts are parsed and decoded, then written back either in a fixed member order with the type
 * first (the byte form) or as a JSON value whose members stand in name order (the value form), and
 * the result is compared with literal text. Envelopes take a third path: they are streamed into a
 * sink, and the command hash must equal the SHA-256 of that text. A change to member order, number
 * spelling or null handling therefore shows up here as a changed byte or digest.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/canonical_json.h"
#include "common/compact_json.h"
#include "common/json_reader.h"
#include "common/sha256.h"
#include "repositories/repository_command.h"
#include "support/command_samples.h"

namespace tessaron::repositories {
namespace {

using testing::parse_json;

// Uses EXPECT because the ASSERT macros return void and cannot be used in a function with a
// result. After a failed decode the caller gets a default command, so the test goes on and later
// comparisons may fail as well; the first message, with the payload in it, is the one to read.
RepositoryCommand decoded(std::string_view payload) {
  auto command = deserialize_repository_command(parse_json(payload));
  EXPECT_TRUE(command.ok()) << payload << ": " << (command.ok() ? "" : command.error());
  return command.ok() ? std::move(command).value() : RepositoryCommand{};
}

// Decodes before writing, so member order, spacing and escapes of the input cannot leak into the
// result.
std::string bytes(std::string_view payload) { return testing::byte_form(decoded(payload)); }

CommandEnvelope envelope_of(std::string_view text) {
  auto envelope = command_envelope_from_value(parse_json(text));
  EXPECT_TRUE(envelope.ok()) << text << ": " << (envelope.ok() ? "" : envelope.error());
  return envelope.ok() ? std::move(envelope).value() : CommandEnvelope{};
}

// The sink holds a reference to text and is destroyed only after the return value has been formed,
// so it has to be finished before the return.
std::string hash_text(const CommandEnvelope& envelope) {
  std::string text;
  JsonSink sink(text);
  EXPECT_TRUE(write_command_hash_text(envelope, sink).ok());
  sink.finish();
  return text;
}

TEST(CommandByteForm, HandWrittenTexts) {
  const struct {
    const char* payload;
    const char* bytes;
  } rows[] = {
      {R"({"id":"m-1","type":"matterDelete"})", R"({"type":"matterDelete","id":"m-1"})"},
      {R"({"type":"taskSetActive","matterId":"m-1"})", R"({"type":"taskSetActive","matterId":"m-1","taskId":null})"},
      {R"({"type":"controlledDraftingProposalPersist","matterId":"m","desktopRequestId":"r","task":{"b":1,"a":[2.0,-0.0]},"result":null,"resultBytes":[0,127,255]})",
       R"({"type":"controlledDraftingProposalPersist","matterId":"m","desktopRequestId":"r","task":{"a":[2.0,-0.0],"b":1},"result":null,"resultBytes":[0,127,255]})"},
      {R"({"type":"controlledDraftingProposalPersist","matterId":"m","desktopRequestId":"r","task":1,"result":1.0,"resultBytes":[]})",
       R"({"type":"controlledDraftingProposalPersist","matterId":"m","desktopRequestId":"r","task":1,"result":1.0,"resultBytes":[]})"},
      {R"({"type":"billingEntryCreate","id":"b","matterId":"m","description":"d","entryType":"e","quantity":2,"rate":0.1,"totalAmount":1e16,"entryDate":"x","status":"s"})",
       R"({"type":"billingEntryCreate","id":"b","matterId":"m","description":"d","entryType":"e","quantity":2.0,"rate":0.1,"totalAmount":1e+16,"entryDate":"x","status":"s"})"},
      {R"({"type":"manualGraphAddNode","id":"n","matterId":"m","nodeType":"t","label":"l","summary":"s","details":"d","x":-0.0,"y":0})",
       R"({"type":"manualGraphAddNode","id":"n","matterId":"m","nodeType":"t","label":"l","summary":"s","details":"d","x":-0.0,"y":0.0})"},
      {"{\"type\":\"settingSet\",\"key\":\"lawyerName\",\"value\":\"\\u001f\\t\xC3\xA9\\/\\\"\\\\\"}",
       "{\"type\":\"settingSet\",\"key\":\"lawyerName\",\"value\":\"\\u001f\\t\xC3\xA9/\\\"\\\\\"}"},
      {R"({"type":"matterCreate","id":"m-1","name":"A","documents":[{"kind":null,"needsOcr":true,"mimeType":"application/pdf","fingerprint":"sha256:ab","sizeBytes":12,"name":"Brief","path":"docs/brief.pdf","id":"d-1"}]})",
       R"({"type":"matterCreate","id":"m-1","name":"A","clientId":null,"clientName":null,"court":null,"caseNumber":null,"category":null,"status":null,"outcome":null,"opposingCounsel":null,"judgeNotes":null,"documents":[{"id":"d-1","path":"docs/brief.pdf","name":"Brief","sizeBytes":12,"fingerprint":"sha256:ab","mimeType":"application/pdf","needsOcr":true,"kind":null}]})"},
      {R"({"type":"legacyMatterImport","id":"m-1","name":"A","matterBrief":{"updatedAt":null,"summary":"s","currentStatus":"c","activeRisks":[],"openQuestions":{"z":1,"a":2},"researchSummary":"r"}})",
       R"({"type":"legacyMatterImport","id":"m-1","name":"A","clientId":null,"clientName":null,"court":null,"caseNumber":null,"category":null,"status":null,"outcome":null,"opposingCounsel":null,"judgeNotes":null,"createdAt":null,"documents":[],"chronology":[],"citations":[],"deadlines":[],"researchNotes":[],"tasks":[],"draftArtefactId":null,"draftHistory":[],"parties":[],"witnesses":[],"evidence":[],"billingEntries":[],"invoices":[],"matterBrief":{"summary":"s","currentStatus":"c","activeRisks":[],"openQuestions":{"a":2,"z":1},"researchSummary":"r","updatedAt":null}})"},
  };
  for (const auto& row : rows) EXPECT_EQ(bytes(row.payload), row.bytes) << row.payload;
  // Counts the bytes by hand: 8 up to the first colon, 14 for the quoted tag, 1 comma, 5 for the
  // id key and its colon, 5 for the quoted id and 1 closing brace make 34. A trailing newline or
  // terminator would break it.
  EXPECT_EQ(bytes(R"({"type":"matterDelete","id":"m-1"})").size(), 34u);
}

// Equal bytes are what make two spellings the same command. Member order, an explicit null for an
// absent optional member and string escapes must not matter. In the free-form citations member the
// kind of number does matter: 1.0 and 1e0 are both reals and agree, but the integer 1 stays
// distinct from 1.0.
TEST(CommandByteForm, SpellingsOfTheSameValuesGiveTheSameBytesAndOthersDiffer) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } rows[] = {
      {R"({"type":"chronologyAdd","id":"c","matterId":"m","date":"d","event":"e","sourceReference":"s"})",
       R"({"sourceReference":"s","event":"e","date":"d","documentId":null,"matterId":"m","id":"c","type":"chronologyAdd"})",
       true},
      {R"({"type":"settingSet","key":"A/b","value":"v"})", R"({"type":"settingSet","key":"\u0041\/b","value":"v"})", true},
      {R"({"type":"researchNoteAdd","id":"r","matterId":"m","content":"c","citations":{"b":1,"a":2},"source":"s"})",
       R"({"type":"researchNoteAdd","id":"r","matterId":"m","content":"c","citations":{"a":2,"b":1},"source":"s"})", true},
      {R"({"type":"researchNoteAdd","id":"r","matterId":"m","content":"c","citations":1.0,"source":"s"})",
       R"({"type":"researchNoteAdd","id":"r","matterId":"m","content":"c","citations":1e0,"source":"s"})", true},
      {R"({"type":"researchNoteAdd","id":"r","matterId":"m","content":"c","citations":1,"source":"s"})",
       R"({"type":"researchNoteAdd","id":"r","matterId":"m","content":"c","citations":1.0,"source":"s"})", false},
      {R"({"type":"matterCreate","id":"m","name":"A"})", R"({"type":"matterCreate","id":"m","name":"A","documents":[],"clientId":null})",
       true},
  };
  // Comparing the equality with the flag tests both directions in one line, so a writer that
  // merges values which should differ fails just like one that splits equal values.
  for (const auto& row : rows) {
    EXPECT_EQ(bytes(row.a) == bytes(row.b), row.same) << bytes(row.a) << "\n" << bytes(row.b);
  }
}

TEST(CommandHash, TheEnvelopeTextAndItsDigest) {
  // Neighbouring raw literals join into one text without line breaks, which matters because the
  // digest below covers these exact bytes.
  const std::string text =
      R"({"commandId":"c-1","commandVersion":1,"actor":{"actorType":"local-user","actorId":null},)"
      R"("scope":{"scopeType":"matter","scopeId":"m-1"},"entity":{"entityType":"matter","entityId":"m-1"},)"
      R"("expectedRevision":3,"payload":{"type":"matterDelete","id":"m-1"}})";
  // The members are shuffled, whitespace separates them, actorId is absent and an extra member is
  // present. None of this may reach the hashed text: the absent actorId is written as null and the
  // extra member is dropped.
  const CommandEnvelope envelope = envelope_of(
      R"({"expectedRevision":3,"payload":{"id":"m-1","type":"matterDelete"},"entity":{"entityId":"m-1","entityType":"matter"},
          "scope":{"scopeId":"m-1","scopeType":"matter"},"actor":{"actorType":"local-user"},"commandVersion":1,
          "commandId":"c-1","ignored":true})");
  // The text is checked ahead of the digest because a text mismatch shows what changed, while a
  // digest mismatch only shows that something did.
  EXPECT_EQ(hash_text(envelope), text);
  // printf '%s' '<the text>' | sha256sum
  EXPECT_EQ(command_hash_hex(envelope).value(), "1826fccbfb6a8ddd22116aae7a923a1c7eb4f2bb003558b5921c9e2b696a5d1c");
  // The same envelope with an explicit null and in array form hashes alike; a changed member does not.
  const CommandEnvelope same = envelope_of(
      R"(["c-1",1,{"actorType":"local-user","actorId":null},["matter","m-1"],["matter","m-1"],3,["matterDelete","m-1"]])");
  EXPECT_EQ(command_hash_hex(same).value(), command_hash_hex(envelope).value());
  // The command id differs by one trailing space, so ids have to be hashed untrimmed.
  const CommandEnvelope other = envelope_of(
      R"(["c-1 ",1,{"actorType":"local-user"},["matter","m-1"],["matter","m-1"],3,["matterDelete","m-1"]])");
  EXPECT_NE(command_hash_hex(other).value(), command_hash_hex(envelope).value());
}

// Compares the digest computed from the envelope with one taken over the complete text, at a size
// where the text is long. The 1,048,576 entries of one digit each, with a comma between
// neighbours, give 2,097,151 characters inside the brackets.
TEST(CommandHash, ALargeBytesMemberIsHashedAsItIsWritten) {
  ControlledDraftingProposalPersist proposal;
  proposal.matter_id = "m";
  proposal.desktop_request_id = "r";
  proposal.result_bytes.assign(1 << 20, 7);
  CommandEnvelope envelope;
  envelope.command_id = "c";
  envelope.payload = proposal;
  std::string text = hash_text(envelope);
  EXPECT_EQ(command_hash_hex(envelope).value(), sha256_hex(text));
}

// JSON has no spelling for NaN or infinity, so both forms write null for them rather than failing.
// Invalid text is treated differently: it gives an error, since no faithful JSON string exists for
// it.
TEST(CommandByteForm, ANonFiniteRealIsNullAndTextThatIsNotUtf8CannotBeWritten) {
  BillingEntryCreate entry;
  entry.rate = std::numeric_limits<double>::quiet_NaN();
  entry.total_amount = -std::numeric_limits<double>::infinity();
  const std::string text = testing::byte_form(entry);
  // Searching for the three members as one run also fixes their order. The quantity was never set,
  // so its 0.0 comes from the default.
  EXPECT_NE(text.find(R"("quantity":0.0,"rate":null,"totalAmount":null)"), std::string::npos) << text;
  EXPECT_EQ(repository_command_to_value(entry)["rate"], nullptr);
  MatterDelete broken;
  // The byte 0xff cannot occur anywhere in valid UTF-8.
  broken.id = "\xff";
  std::string out;
  EXPECT_FALSE(repository_command_to_json_bytes(broken, out).ok());
}

// In the value form the type has no special place and sorts among the other members by name.
// Absent optional members still appear as null, at the top level and inside nested records such as
// witnesses.
TEST(CommandValueForm, TheExampleAndItsSpellings) {
  const std::string example =
      R"({"caseNumber":null,"category":null,"clientId":null,"clientName":null,"court":null,"documents":[],"id":"m-1",)"
      R"("judgeNotes":null,"name":"A","opposingCounsel":null,"outcome":null,"status":null,"type":"matterCreate"})";
  const Json value = repository_command_to_value(decoded(R"({"type":"matterCreate","id":"m-1","name":"A"})"));
  EXPECT_EQ(value.dump(), example);  // its members stand in ascending name order
  // The input has another member order and spells out two defaults, yet must give the same value.
  // It also shows that the compact writer and dump() agree on this text.
  EXPECT_EQ(compact_json_text(repository_command_to_value(
                decoded(R"({"name":"A","clientId":null,"documents":[],"type":"matterCreate","id":"m-1"})")))
                .value(),
            example);
  const Json proposal = repository_command_to_value(decoded(
      R"({"type":"controlledDraftingProposalPersist","matterId":"m","desktopRequestId":"r","task":{"b":1,"a":2},"result":[1.0],"resultBytes":[0,127,255]})"));
  // Canonical text writes the real 1.0 as 1, whereas the byte form keeps 1.0. The two forms are
  // therefore not interchangeable as input to a digest.
  EXPECT_EQ(canonical_json_text(proposal).value(),
            R"({"desktopRequestId":"r","matterId":"m","result":[1],"resultBytes":[0,127,255],"task":{"a":2,"b":1},"type":"controlledDraftingProposalPersist"})");
  const Json legacy = repository_command_to_value(decoded(
      R"({"type":"legacyMatterImport","id":"m","name":"n","witnesses":[{"id":"w","name":"n","testimonySummary":"t"}]})"));
  EXPECT_EQ(legacy["matterBrief"], nullptr);
  EXPECT_EQ(legacy["witnesses"][0].dump(),
            R"({"associatedPartyId":null,"credibilityScore":null,"id":"w","name":"n","testimonySummary":"t"})");
  const Json task = repository_command_to_value(decoded(R"({"type":"taskSetActive","matterId":"m"})"));
  EXPECT_EQ(task.dump(), R"({"matterId":"m","taskId":null,"type":"taskSetActive"})");
}

// There are two routes to one digest: straight from the command, or through a built JSON value.
// They must agree even where number, key and escape rules are delicate.
TEST(CommandValueForm, ItsDigestWrittenFromTheCommandEqualsTheValuesDigest) {
  BillingEntryCreate entry;
  entry.rate = std::numeric_limits<double>::quiet_NaN();
  entry.quantity = 0.1;
  // The samples cover accented text and a surrogate pair, keys given out of order, an
  // exponent-sized real, the largest 32-bit unsigned number, empty and filled byte lists, a nested
  // record, an absent optional member and a NaN rate.
  const RepositoryCommand commands[] = {
      decoded(R"({"type":"matterCreate","id":"m-1","name":"A \u00e9 \ud83d\ude00"})"),
      decoded(R"({"type":"controlledDraftingProposalPersist","matterId":"m","desktopRequestId":"r",)"
              R"("task":{"b":1,"a":[2.5,1e21,null]},"result":{"\u00e9":1,"e":2},"resultBytes":[0,127,255]})"),
      decoded(R"({"type":"controlledDraftingExportAuthorize","matterId":"m","artefactId":"a","artefactVersionId":"v",)"
              R"("contentHash":"sha256:00","blockingLocalChecks":4294967295,"format":"controlled-html","outputBytes":[]})"),
      decoded(R"({"type":"legacyMatterImport","id":"m","name":"n","witnesses":[{"id":"w","name":"n","testimonySummary":"t"}]})"),
      decoded(R"({"type":"taskSetActive","matterId":"m"})"),
      entry,
  };
  for (const RepositoryCommand& command : commands) {
    EXPECT_EQ(repository_command_value_digest(command).value(),
              canonical_digest(repository_command_to_value(command)).value())
        << repository_command_tag(command);
  }
  MatterDelete broken;
  broken.id = "\xff";
  // Text that cannot be encoded must surface as this error and not as a digest of altered bytes.
  EXPECT_EQ(repository_command_value_digest(broken).error(), kCanonicalEncodingFailed);
}

}  // namespace
}  // namespace tessaron::repositories
