// Reading the request and the input revisions from outside JSON, the label check every selection passes,
// and the token estimate of a text.
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "common/record_codec.h"
#include "context_assembler/assembler.h"

namespace tessaron::record_codec {

using context_assembler::ArtifactReference;
using context_assembler::ContextAssemblyRequest;
using context_assembler::DocumentSelection;
using context_assembler::EntitySelection;
using context_assembler::InputRevision;
using context_assembler::Limits;
using context_assembler::Policy;

// One place fixes how strictly these records are read, so that no struct listed below can differ
// from the others: a member the layout doesn't name is refused rather than ignored. `#Struct`
// makes the name from the type, so Policy is called "struct Policy".
#define TESSARON_CONTEXT_LAYOUT(Struct, MEMBERS) \
  TESSARON_RECORD_LAYOUT(Struct, MEMBERS, "struct " #Struct, UnknownMembers::refuse, LongArray::fewer_elements)
TESSARON_CONTEXT_LAYOUT(Policy, TESSARON_CONTEXT_POLICY)
TESSARON_CONTEXT_LAYOUT(Limits, TESSARON_CONTEXT_LIMITS)
TESSARON_CONTEXT_LAYOUT(DocumentSelection, TESSARON_DOCUMENT_SELECTION)
TESSARON_CONTEXT_LAYOUT(EntitySelection, TESSARON_ENTITY_SELECTION)
TESSARON_CONTEXT_LAYOUT(ContextAssemblyRequest, TESSARON_CONTEXT_ASSEMBLY_REQUEST)
TESSARON_CONTEXT_LAYOUT(ArtifactReference, TESSARON_ARTIFACT_REFERENCE)
TESSARON_CONTEXT_LAYOUT(InputRevision, TESSARON_INPUT_REVISION)
#undef TESSARON_CONTEXT_LAYOUT

}  // namespace tessaron::record_codec

namespace tessaron::context_assembler {

namespace {

// The same text for whichever label fails, so the caller learns that the check failed but not
// where.
constexpr std::string_view kLabelsInvalid = "caller policy labels are invalid";

// Compares whole strings byte by byte: "web" matches, "Web" and "web " do not.
template <std::size_t N>
bool one_of(const std::string& text, const std::array<std::string_view, N>& allowed) {
  for (std::string_view candidate : allowed) {
    if (text == candidate) return true;
  }
  return false;
}

// Keep the array length equal to the number of entries. A length too large leaves empty views at
// the end, and an empty label would then match one of them.
constexpr std::array<std::string_view, 9> kSourceDomains = {
    "matter_document", "official_legal", "licensed_legal", "approved_aggregator", "legal_commentary",
    "user_statement",  "firm_knowledge", "manual",         "web"};
constexpr std::array<std::string_view, 4> kAuthorityClasses = {"primary", "secondary", "commentary", "unknown"};
constexpr std::array<std::string_view, 3> kVerificationStates = {"verified", "unverified", "disputed"};
constexpr std::array<std::string_view, 4> kSensitivities = {"public", "internal", "confidential", "restricted"};

}  // namespace

Result<ContextAssemblyRequest, std::string> read_context_assembly_request(const Json& value) {
  return record_codec::record_from_value<ContextAssemblyRequest>(value);
}

// A value that is no array passes the size check and is left to the codec to judge. A list of
// exactly the maximum length is still read.
Result<std::vector<InputRevision>, std::string> read_input_revisions(const Json& value) {
  // Refused before any entry is read.
  if (value.is_array() && value.size() > kMaxResolvedInputRevisions) return fail(std::string(kTooManyInputRevisions));
  std::vector<InputRevision> revisions;
  std::string error;
  if (!record_codec::Codec<record_codec::member_type::ListOf<InputRevision>>::read(value, revisions, error)) {
    return fail(std::move(error));
  }
  return revisions;
}

Result<Json, std::string> validate_policy_labels(const Policy& policy) {
  if (!policy.policy_approved || policy.instruction_trust != "data_only" ||
      !one_of(policy.source_domain, kSourceDomains) || !one_of(policy.authority_class, kAuthorityClasses) ||
      !one_of(policy.verification_state, kVerificationStates) || !one_of(policy.sensitivity, kSensitivities)) {
    return fail(std::string(kLabelsInvalid));
  }
  // Members in ascending byte order of their names.
  Json labels = Json::object();
  labels["authorityClass"] = policy.authority_class;
  // The check above has already proved this text and the `true` below, so the constants equal what
  // the policy holds.
  labels["instructionTrust"] = "data_only";
  labels["policyApproved"] = true;
  labels["sensitivity"] = policy.sensitivity;
  labels["sourceDomain"] = policy.source_domain;
  labels["verificationState"] = policy.verification_state;
  return labels;
}

// About four characters to a token, rounded up, and never less than 1: empty text gives 1, four
// characters 1, five characters 2.
std::uint64_t estimate_tokens(std::string_view text) {
  // Every byte but a continuation byte (10xxxxxx) begins a character; eight bytes are counted at a time.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  std::uint64_t continuations = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    // The shift brings each byte's bit 6 under its bit 7, so a high bit survives only where bit 7
    // is set and bit 6 clear. 0xA9 (10101001) counts, 0xC3 (11000011) does not. Bits that cross
    // into the next byte land on bit 0 and are masked off, and byte order does not matter to a
    // count.
    continuations += static_cast<std::uint64_t>(std::popcount(word & ~(word << 1) & kHighBits));
  }
  // The last bytes, seven at most, that do not fill a word.
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++continuations;
  }
  const std::uint64_t characters = text.size() - continuations;
  return characters == 0 ? 1 : (characters + 3) / 4;
}

}  // namespace tessaron::context_assembler
