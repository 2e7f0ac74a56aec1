// Equality of two JSON values as documents: the same type with equal content. Texts compare byte for
// byte; integers (signed or unsigned) only with integers of equal value and floating-point numbers only
// with floating-point numbers (1 and 1.0 differ); arrays element by element; objects by their member
// names and values, whatever the member order. nlohmann's == on ordered objects weighs the order and
// equates 1 with 1.0, so it is not used for this.
#pragma once

#include "common/json.h"

namespace tessaron {

// Linear in the size of the values, apart from sorting each object's member names once.
bool json_equal(const Json& a, const Json& b);

}  // namespace tessaron
