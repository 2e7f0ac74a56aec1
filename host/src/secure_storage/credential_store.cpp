/*
 * Builds the two failure descriptions that carry a detail, by putting a fixed prefix before it.
 */
#include "secure_storage/credential_store.h"

namespace tessaron::store_description {

std::string unreachable(const std::string& detail) { return "Couldn't access platform secure storage: " + detail; }

std::string failure(const std::string& detail) { return "Platform secure storage failure: " + detail; }

}  // namespace tessaron::store_description
