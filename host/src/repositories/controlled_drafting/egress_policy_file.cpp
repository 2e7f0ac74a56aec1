/*
 * Brings a signed policy bundle into the approved workspace folder and reads it back later. An
 * import runs from the permission checks through a bounded read and the content checks to the
 * write, so a refused text never reaches the workspace. Both operations open the workspace folder
 * once and reach what lies below it relative to that descriptor, not by a full path. The kept file
 * is what links them: the reader takes whatever is there at that moment.
 */
#include "repositories/controlled_drafting/egress_policy_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/canonical_json.h"
#include "common/draft_files.h"
#include "common/json_reader.h"
#include "common/os_error.h"
#include "common/plain_file.h"
#include "common/unique_fd.h"
#include "common/workspace_files.h"
#include "repositories/controlled_drafting/contract/trust.h"
#include "workspace_access/beneath.h"
#include "workspace_access/draft_beneath.h"
#include "workspace_access/picker_grants.h"
#include "workspace_security.h"

namespace tessaron {

namespace {

const std::string kFolder(kEgressPolicyFolder);
const std::string kName(kEgressPolicyFileName);

// The text when it is a bundle the trust bundle vouches for; else the first check that fails.
Status<std::string> check_bundle(std::string_view text) {
  // The limit is inclusive: 1048576 bytes pass and 1048577 do not. Testing it first keeps an
  // oversized text away from the parser.
  if (text.size() > kEgressPolicyMaxBytes) return fail(std::string(kEgressPolicyTooLarge));
  auto parsed = read_json(text);
  if (!parsed || !parsed.value().is_object()) return fail(std::string(kEgressPolicyNotAnObject));
  const Json& bundle = parsed.value();
  const auto claimed = bundle.find("signedPayloadDigest");
  // The digest leaves out its own member and the signature, because neither can exist before the
  // digest is computed. A failure to compute it is reported as a mismatch too.
  auto digest = canonical_digest_without(bundle, {"signedPayloadDigest", "signature"});
  if (claimed == bundle.end() || !claimed->is_string() || !digest || claimed->get<std::string>() != digest.value()) {
    return fail(std::string(kEgressPolicyDigestMismatch));
  }
  // The signature covers only the digest text, so both checks are needed: the comparison above
  // ties the digest to the contents, and this one ties the digest to a trusted key.
  auto signed_by = repositories::verify_trusted_signature(bundle, repositories::kDocumentEgressPolicyPurpose);
  if (!signed_by) return fail("Document egress policy signature is not valid: " + signed_by.error());
  return ok_unit();
}

// The whole file behind the descriptor, at most one byte past the limit.
Result<std::string, std::string> read_limited(int fd) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    // A read may return fewer bytes than asked for, so the loop runs until it gets 0; an
    // interrupted call is simply repeated.
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return fail("Unable to read document egress policy: " + os_error_text(errno));
    if (count == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(count));
    // Checked after each append, which bounds the memory used even if the file keeps growing. A
    // file of exactly 1048576 bytes, read in 16 full buffers, is still returned by the following
    // empty read.
    if (bytes.size() > kEgressPolicyMaxBytes) return fail(std::string(kEgressPolicyTooLarge));
  }
}

// Writes the text to a flushed draft in the folder and renames it over the kept file; the draft never
// outlives a failure.
Status<std::string> keep(int folder, std::string_view text) {
  // The draft lies in the same folder as the kept file, so the rename stays within one file system
  // and a reader finds either the old text or the new one, never a part.
  auto draft = write_flushed_draft(folder, kEgressPolicyDraft, text, "document egress policy");
  if (!draft) return fail(std::move(draft).error());
  if (auto renamed = rename_beneath(folder, draft.value(), kName); !renamed) {
    ::unlinkat(folder, draft.value().c_str(), 0);
    return fail(std::move(renamed).error());
  }
  // The rename changes the folder's entries, which flushing the draft did not cover. If this step
  // fails, the import reports an error although the new text already has its name.
  return sync_directory(folder);
}

bool missing_at(int folder, const std::string& name) {
  struct stat info {};
  // Links are not followed, so a dangling link counts as present and goes on to the open. Errors
  // other than ENOENT also answer false, leaving the open to report them instead of passing for
  // "nothing imported".
  return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

}  // namespace

Result<std::string, std::string> import_document_egress_policy(NativeState& state, const std::string& window_label,
                                                               const std::string& workspace_path,
                                                               const std::string& source_path) {
  auto workspace = authorize_workspace_path(*state.authorizations, window_label, workspace_path);
  if (!workspace) return fail(std::move(workspace).error());
  auto source = authorize_picker_path(state.picker_grants, window_label, source_path);
  if (!source) return fail(std::string(kEgressPolicyNotPicked));

  struct stat info {};
  // This early look only gives an oversized regular file its own message. A failed stat or another
  // file type falls through to read_plain_file, which is given the same limit in case the file has
  // changed since.
  if (::stat(source.value().c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::uint64_t>(info.st_size) > kEgressPolicyMaxBytes) {
    return fail(std::string(kEgressPolicyTooLarge));
  }
  auto text = read_plain_file(source.value(), kEgressPolicyMaxBytes);
  if (!text) return fail(plain_file_failure_text(text.error(), "document egress policy", kEgressPolicyNotAFile));
  // The checks run on the bytes in memory that are later written, so a change to the picked file
  // after the read has no effect on what is kept.
  if (auto checked = check_bundle(text.value()); !checked) return fail(std::move(checked).error());

  // The workspace is opened only after all checks have passed, so a refused import does not even
  // create the policy folder.
  auto root = open_folder(workspace.value());
  if (!root) return fail(std::move(root).error());
  auto folder = make_folders_beneath(root.value().get(), kFolder, 0700);
  if (!folder) return fail("Unable to create document egress policy: " + folder.error());
  if (auto kept = keep(folder.value().get(), text.value()); !kept) return fail(std::move(kept).error());
  return std::move(text).value();
}

Result<std::optional<std::string>, std::string> read_document_egress_policy(NativeState& state,
                                                                            const std::string& window_label,
                                                                            const std::string& workspace_path) {
  auto workspace = authorize_workspace_path(*state.authorizations, window_label, workspace_path);
  if (!workspace) return fail(std::move(workspace).error());
  auto root = open_folder(workspace.value());
  if (!root) return fail(std::move(root).error());
  // A missing folder is the normal state before the first import and gives success with no text,
  // not an error.
  if (missing_at(root.value().get(), kFolder)) return std::optional<std::string>();
  auto folder = open_folder_beneath(root.value().get(), kFolder);
  if (!folder) return fail(std::move(folder).error());
  if (missing_at(folder.value().get(), kName)) return std::optional<std::string>();
  auto file = open_file_beneath(folder.value().get(), kName);
  if (!file) return fail(std::move(file).error());
  // The limit is applied again because the file may have been replaced since its import.
  auto text = read_limited(file.value().get());
  if (!text) return fail(std::move(text).error());
  return std::optional<std::string>(std::move(text).value());
}

}  // namespace tessaron
