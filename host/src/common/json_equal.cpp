/*
 * Walks two JSON values side by side and stops at the first difference. Integers are settled
 * before the types are compared; after that, differing types mean unequal values. Arrays and
 * objects call equal again for what they hold, so stack use grows with the nesting depth.
 */
#include "common/json_equal.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tessaron {

namespace {

using Member = Json::object_t::value_type;

// Both values must be integers. is_number_integer is true for unsigned values as well, so a signed
// one is an integer that is not unsigned.
bool integer_equal(const Json& a, const Json& b) {
  const bool a_signed = a.is_number_integer() && !a.is_number_unsigned();
  const bool b_signed = b.is_number_integer() && !b.is_number_unsigned();
  if (a_signed && b_signed) return a.get<std::int64_t>() == b.get<std::int64_t>();
  if (!a_signed && !b_signed) return a.get<std::uint64_t>() == b.get<std::uint64_t>();
  const std::int64_t s = a_signed ? a.get<std::int64_t>() : b.get<std::int64_t>();
  const std::uint64_t u = a_signed ? b.get<std::uint64_t>() : a.get<std::uint64_t>();
  // The sign is tested before the cast: -1 would otherwise become 18446744073709551615 and equal
  // that unsigned value.
  return s >= 0 && static_cast<std::uint64_t>(s) == u;
}

// The pointers lead into `object`, so no member is copied, and they hold only while it stays
// unchanged.
std::vector<const Member*> sorted_members(const Json::object_t& object) {
  std::vector<const Member*> members;
  members.reserve(object.size());
  for (const Member& member : object) members.push_back(&member);
  std::sort(members.begin(), members.end(), [](const Member* x, const Member* y) { return x->first < y->first; });
  return members;
}

bool equal(const Json& a, const Json& b) {
  // Must come before the type check, since a signed 1 and an unsigned 1 have different types but
  // are equal.
  if (a.is_number_integer() || b.is_number_integer()) {
    return a.is_number_integer() && b.is_number_integer() && integer_equal(a, b);
  }
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::null:
      return true;
    case Json::value_t::boolean:
      return a.get_ref<const Json::boolean_t&>() == b.get_ref<const Json::boolean_t&>();
    case Json::value_t::number_float:
      // Plain floating-point comparison: 0.0 equals -0.0, and a NaN is unequal even to itself.
      return a.get_ref<const Json::number_float_t&>() == b.get_ref<const Json::number_float_t&>();
    case Json::value_t::string:
      return a.get_ref<const Json::string_t&>() == b.get_ref<const Json::string_t&>();
    case Json::value_t::binary:
      return a.get_binary() == b.get_binary();
    case Json::value_t::array: {
      const auto& x = a.get_ref<const Json::array_t&>();
      const auto& y = b.get_ref<const Json::array_t&>();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!equal(x[i], y[i])) return false;
      }
      return true;
    }
    case Json::value_t::object: {
      const auto& x = a.get_ref<const Json::object_t&>();
      const auto& y = b.get_ref<const Json::object_t&>();
      // Equal sizes also let the loops below test only one side's end.
      if (x.size() != y.size()) return false;
      // Members in the same order (the usual case) compare in one walk, without sorting.
      bool same_order = true;
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        if (i->first != j->first) {
          same_order = false;
          break;
        }
      }
      if (same_order) {
        // Values are compared only once all the names have matched, so a difference in order found
        // late wastes no deep comparison.
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
          if (!equal(i->second, j->second)) return false;
        }
        return true;
      }
      const auto xs = sorted_members(x);
      const auto ys = sorted_members(y);
      for (std::size_t i = 0; i < xs.size(); ++i) {
        // Sorting lines up equal names: {"b":2,"a":1} and {"a":1,"b":2} both give a, b. A mismatch
        // at one place means the names themselves differ.
        if (xs[i]->first != ys[i]->first || !equal(xs[i]->second, ys[i]->second)) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

bool json_equal(const Json& a, const Json& b) { return equal(a, b); }

}  // namespace tessaron
