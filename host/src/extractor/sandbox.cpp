/*
 * Confines the calling process by closing its inherited descriptors, lowering its resource limits
 * and loading a system call filter. The filter must come last, since it refuses the very calls
 * that set limits. A failed step is reported as text, but what was done before it stays in force,
 * so a caller should end the process rather than carry on.
 */
#include "extractor/sandbox.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <seccomp.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "common/os_error.h"
#include "document_foundation/extraction_limits.h"

namespace tessaron::extractor {
namespace {

Status<std::string> set_limit(int resource, rlim_t value, const char* name) {
  // Soft and hard limit are equal, so an unprivileged process cannot raise the soft one again.
  // Such a process also cannot go above the hard limit it inherited: asking for more fails here.
  const struct rlimit limit {value, value};
  if (::setrlimit(resource, &limit) != 0) return fail(std::string("Unable to limit ") + name + ": " + os_error_text(errno));
  return ok_unit();
}

// Frees the library's description of the filter on every return path; a filter already loaded
// stays in the kernel.
struct FilterCloser {
  void operator()(scmp_filter_ctx filter) const { seccomp_release(filter); }
};

// The calls that answer EPERM. Everything else the PDF and archive libraries need stays allowed; the
// filter's default for a foreign architecture kills the child.
constexpr int kRefusedCalls[] = {
    // the network and other processes' sockets
    SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(connect), SCMP_SYS(bind), SCMP_SYS(listen),
    SCMP_SYS(accept), SCMP_SYS(accept4), SCMP_SYS(sendto), SCMP_SYS(sendmsg), SCMP_SYS(sendmmsg),
    // other programs and processes
    SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(fork), SCMP_SYS(vfork), SCMP_SYS(ptrace), SCMP_SYS(kill),
    SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev), SCMP_SYS(setrlimit), SCMP_SYS(prlimit64),
    // files made, changed or removed
    SCMP_SYS(creat), SCMP_SYS(truncate), SCMP_SYS(ftruncate), SCMP_SYS(unlink), SCMP_SYS(unlinkat),
    SCMP_SYS(rename), SCMP_SYS(renameat), SCMP_SYS(renameat2), SCMP_SYS(link), SCMP_SYS(linkat),
    SCMP_SYS(symlink), SCMP_SYS(symlinkat), SCMP_SYS(mkdir), SCMP_SYS(mkdirat), SCMP_SYS(rmdir),
    SCMP_SYS(mknod), SCMP_SYS(mknodat), SCMP_SYS(chmod), SCMP_SYS(fchmod), SCMP_SYS(fchmodat),
    SCMP_SYS(chown), SCMP_SYS(fchown), SCMP_SYS(lchown), SCMP_SYS(fchownat), SCMP_SYS(utimensat),
    SCMP_SYS(mount), SCMP_SYS(umount2), SCMP_SYS(memfd_create),
};

// Opens for anything but reading answer EPERM too (the flags that write, create or truncate).
constexpr int kWritingOpenFlags[] = {O_WRONLY, O_RDWR, O_CREAT, O_TRUNC};

Status<std::string> install_filter() {
  std::unique_ptr<void, FilterCloser> filter(seccomp_init(SCMP_ACT_ALLOW));
  if (!filter) return fail(std::string("Unable to set up the system call filter"));
  // A refused call returns an error instead of killing the process, so a library that tries one
  // can handle the failure. The final 0 means no condition on the arguments.
  for (int call : kRefusedCalls) {
    if (seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(EPERM), call, 0) != 0) {
      return fail(std::string("Unable to set up the system call filter"));
    }
  }
  // Each flag gets its own rule, and one match is enough to refuse. The test is (flags & bit) ==
  // bit: O_RDWR | O_CREAT matches twice, while O_RDONLY | O_CLOEXEC has none of the bits and
  // passes. The flags are argument 1 of open but argument 2 of openat.
  for (int flag : kWritingOpenFlags) {
    const auto bit = static_cast<scmp_datum_t>(flag);
    if (seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(EPERM), SCMP_SYS(open), 1,
                         SCMP_A1(SCMP_CMP_MASKED_EQ, bit, bit)) != 0 ||
        seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(EPERM), SCMP_SYS(openat), 1,
                         SCMP_A2(SCMP_CMP_MASKED_EQ, bit, bit)) != 0) {
      return fail(std::string("Unable to set up the system call filter"));
    }
  }
  // openat2 carries its flags in a structure the filter cannot read: refused whole.
  if (seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(openat2), 0) != 0) {
    return fail(std::string("Unable to set up the system call filter"));
  }
  // No-new-privileges lets an unprivileged process load a filter. The filter covers this thread
  // and those it starts later, so enter before starting others.
  if (seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_NNP, 1) != 0 || seccomp_load(filter.get()) != 0) {
    return fail(std::string("Unable to load the system call filter"));
  }
  return ok_unit();
}

}  // namespace

Status<std::string> enter_sandbox(std::uint64_t document_bytes) {
  // Descriptors 0, 1 and 2 stay open for the document, the answer and messages. A kernel without
  // this call makes the sandbox fail.
  if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
    return fail("Unable to close the inherited descriptors: " + os_error_text(errno));
  }
  // The list is built before the loop starts, so all five limits are attempted even if an early
  // one fails. The document's size is added to the address space so that a large one does not use
  // up the fixed allowance. The file size limit of 0 concerns regular files; a pipe can still be
  // written.
  for (auto limit : {set_limit(RLIMIT_AS, kExtractorAddressSpaceBytes + document_bytes, "the address space"),
                     set_limit(RLIMIT_CPU, kExtractorCpuSeconds, "the CPU time"),
                     set_limit(RLIMIT_FSIZE, 0, "the size of written files"),
                     set_limit(RLIMIT_NOFILE, kExtractorDescriptors, "the descriptors"),
                     set_limit(RLIMIT_CORE, 0, "core files")}) {
    if (!limit) return limit;
  }
  return install_filter();
}

}  // namespace tessaron::extractor
