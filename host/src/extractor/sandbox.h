// The limits the extractor child sets on itself before it reads a byte of the document: every descriptor
// but the three standard ones closed; resource limits on address space, CPU time, written file size (none),
// descriptors and core files; and a seccomp filter that refuses the network, starting programs, tracing,
// signalling other processes and every call that creates, changes or removes a file.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"

namespace tessaron::extractor {

// `document_bytes` is the size of the document the child will hold whole. Failure: what could not be set.
Status<std::string> enter_sandbox(std::uint64_t document_bytes);

}  // namespace tessaron::extractor
