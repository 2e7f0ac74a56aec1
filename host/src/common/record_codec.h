// The generic reader and writer of records from outside JSON, driven by a record's member list
// (common/record_members.h): one reader and writer per form and one codec per member type. A record is
// read from an object (members in ascending byte order of their names, then the absent ones in list order)
// or from an array of its members in list order, and words its refusals with common/decoding_messages.h.
// A user declares a RecordLayout for each of its records with TESSARON_RECORD_LAYOUT, inside this
// namespace, and reads with record_from_value. Reading from a value the caller gives up (an rvalue) moves
// its texts and JSON members into the record instead of copying them; the value is left unspecified.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/canonical_json.h"
#include "common/compact_json.h"
#include "common/decoding_messages.h"
#include "common/json_describe.h"
#include "common/json_text.h"
#include "common/json_values.h"
#include "common/record_members.h"

namespace tessaron::record_codec {

using Member = Json::object_t::value_type;

// What an object member the record does not list does, and how an array that is too long is worded
// ("n elements in sequence", "fewer elements in array", or as a short one: "<kind> with n elements").
enum class UnknownMembers { skip, refuse };
enum class LongArray { in_sequence, fewer_elements, with_elements };
enum class Default { NoDefault, Empty };

template <class R>
struct MemberOps {
  std::string_view name;
  std::string_view type;  // as the catalogue writes it: "Text", "ListOf<TaskInput>", ...
  bool optional;   // may be absent from an object (none); must still stand in an array, as null
  bool defaulted;  // may be absent from both forms, and is then empty
  bool (*read)(const Json& value, R& record, std::string& error);
  // As read, but may move the value's text or JSON into the record.
  bool (*take)(Json& value, R& record, std::string& error);
  bool (*write)(JsonSink& out, const R& record);
  Json (*value)(const R& record);
  void (*set_empty)(R& record);
  // The member's value form as canonical JSON, written without a copy of a large member.
  bool (*canonical)(JsonSink& out, const R& record);
};

// Specialised for each record by TESSARON_RECORD_LAYOUT: kKind (its name in messages), kUnknown, kLong,
// kMembers (catalogue order) and, for command variants, kTag.
template <class R>
struct RecordLayout;

template <class T>
struct Codec;

// ---- Matching a member name: lengths first, then the bytes of the candidates; allocates nothing ----

template <class R>
std::size_t member_index(std::string_view name) {
  const auto& members = RecordLayout<R>::kMembers;
  for (std::size_t i = 0; i < std::size(members); ++i) {
    const std::string_view candidate = members[i].name;
    if (candidate.size() == name.size() && std::memcmp(candidate.data(), name.data(), name.size()) == 0) return i;
  }
  return std::size(members);
}

template <class R>
std::string expected_members_text() {
  const auto& members = RecordLayout<R>::kMembers;
  return expected_names_text(std::size(members), [&](std::size_t i) { return members[i].name; });
}

template <class R>
Result<std::size_t, std::string> field_from_bytes(std::string_view name) {
  const std::size_t index = member_index<R>(name);
  if (index == std::size(RecordLayout<R>::kMembers)) return fail(unknown_field_message(name, expected_members_text<R>()));
  return index;
}

// ---- The members of an object in ascending byte order of their names ----

class SortedMembers {
 public:
  // Leaves out the member named `skip` when `skipping`.
  SortedMembers(const Json::object_t& object, bool skipping = false, std::string_view skip = {}) {
    const Member** slot = object.size() <= inline_.size() ? inline_.data() : (heap_.resize(object.size()), heap_.data());
    for (const Member& member : object) {
      if (skipping && member.first == skip) continue;
      slot[size_++] = &member;
    }
    begin_ = slot;
    const auto less = [](const Member* a, const Member* b) { return a->first < b->first; };  // bytes, unsigned
    if (!std::is_sorted(begin_, begin_ + size_, less)) std::sort(begin_, begin_ + size_, less);
  }
  SortedMembers(const SortedMembers&) = delete;
  SortedMembers& operator=(const SortedMembers&) = delete;

  const Member* const* begin() const { return begin_; }
  const Member* const* end() const { return begin_ + size_; }

 private:
  std::array<const Member*, 32> inline_{};
  std::vector<const Member*> heap_;
  const Member** begin_ = nullptr;
  std::size_t size_ = 0;
};

// ---- Reading ----

// One member read, or taken when Take: the value then belongs to a Json the caller gave up, so it is
// not const although it is reached through the const views of the object form.
template <bool Take, class R>
bool read_or_take(const MemberOps<R>& member, const Json& value, R& out, std::string& error) {
  if constexpr (Take) {
    return member.take(const_cast<Json&>(value), out, error);
  } else {
    return member.read(value, out, error);
  }
}

// Object form: members in name order, the first failure first, then absent members in catalogue order.
template <class R, bool Take = false>
bool read_record_members(const Member* const* begin, const Member* const* end, R& out, std::string& error) {
  using Layout = RecordLayout<R>;
  constexpr std::size_t count = std::size(Layout::kMembers);
  std::array<bool, count> seen{};
  for (auto it = begin; it != end; ++it) {
    const std::size_t i = member_index<R>((*it)->first);
    if (i == count) {
      if (Layout::kUnknown == UnknownMembers::skip) continue;
      error = unknown_field_message((*it)->first, expected_members_text<R>());
      return false;
    }
    if (!read_or_take<Take>(Layout::kMembers[i], (*it)->second, out, error)) return false;
    seen[i] = true;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (seen[i]) continue;
    const auto& member = Layout::kMembers[i];
    if (member.defaulted) {
      member.set_empty(out);
    } else if (!member.optional) {
      error = missing_field_message(member.name);
      return false;
    }
  }
  return true;
}

// Array form: element i is member i; a member with a default may be left off the end.
template <class R, bool Take = false>
bool read_record_sequence(const Json* elements, std::size_t length, R& out, std::string& error) {
  using Layout = RecordLayout<R>;
  constexpr std::size_t count = std::size(Layout::kMembers);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& member = Layout::kMembers[i];
    if (i >= length) {
      if (member.defaulted) {
        member.set_empty(out);
        continue;
      }
      error = invalid_length_message(i, with_elements_text(Layout::kKind, count));
      return false;
    }
    if (!read_or_take<Take>(member, elements[i], out, error)) return false;
  }
  if (length > count) {
    error = invalid_length_message(length, Layout::kLong == LongArray::in_sequence     ? elements_in_sequence_text(count)
                                           : Layout::kLong == LongArray::with_elements ? with_elements_text(Layout::kKind, count)
                                                                                       : "fewer elements in array");
    return false;
  }
  return true;
}

template <class R, bool Take = false>
bool read_record(const Json& value, R& out, std::string& error) {
  if (value.is_object()) {
    const SortedMembers members(value.get_ref<const Json::object_t&>());
    return read_record_members<R, Take>(members.begin(), members.end(), out, error);
  }
  if (value.is_array()) {
    const auto& elements = value.get_ref<const Json::array_t&>();
    return read_record_sequence<R, Take>(elements.data(), elements.size(), out, error);
  }
  error = invalid_type_message(value, RecordLayout<R>::kKind);
  return false;
}

template <class R>
Result<R, std::string> record_from_value(const Json& value) {
  R record{};
  std::string error;
  if (!read_record(value, record, error)) return fail(std::move(error));
  return record;
}

template <class R>
Result<R, std::string> record_from_value(Json&& value) {
  R record{};
  std::string error;
  if (!read_record<R, true>(value, record, error)) return fail(std::move(error));
  return record;
}

// ---- A union of records tagged by "type": the commands and the queries ----

// The tag's index among `tags`, or the invalid-type or unknown-variant message.
inline bool read_union_tag(const Json& tag, std::span<const std::string_view> tags, std::size_t& index,
                           std::string& error) {
  if (!tag.is_string()) {
    error = invalid_type_message(tag, "variant identifier");
    return false;
  }
  const auto& text = tag.get_ref<const Json::string_t&>();
  for (index = 0; index < tags.size(); ++index) {
    const std::string_view candidate = tags[index];
    if (candidate.size() == text.size() && std::memcmp(candidate.data(), text.data(), text.size()) == 0) return true;
  }
  error = unknown_variant_message(text, expected_names_text(tags.size(), [&](std::size_t i) { return tags[i]; }));
  return false;
}

template <class Variant, bool Take = false>
struct UnionReaders {
  using ObjectReader = bool (*)(const Member* const*, const Member* const*, Variant&, std::string&);
  using SequenceReader = bool (*)(const Json*, std::size_t, Variant&, std::string&);
  struct Entry {
    ObjectReader members;
    SequenceReader sequence;
  };
  template <std::size_t I>
  static bool members(const Member* const* begin, const Member* const* end, Variant& out, std::string& error) {
    return read_record_members<std::variant_alternative_t<I, Variant>, Take>(begin, end, out.template emplace<I>(),
                                                                             error);
  }
  template <std::size_t I>
  static bool sequence(const Json* elements, std::size_t length, Variant& out, std::string& error) {
    return read_record_sequence<std::variant_alternative_t<I, Variant>, Take>(elements, length,
                                                                              out.template emplace<I>(), error);
  }
  template <std::size_t... I>
  static constexpr std::array<Entry, sizeof...(I)> make(std::index_sequence<I...>) {
    return {Entry{&members<I>, &sequence<I>}...};
  }
  static constexpr auto kEntries = make(std::make_index_sequence<std::variant_size_v<Variant>>{});
};

// An object whose member "type" is the tag and whose other members, in name order, go to the tag's
// record; or an array of the tag and the record's members in order. `kind` names the union in the
// invalid-type message. Take as for read_record.
template <class Variant, bool Take = false>
bool read_tagged_union(const Json& value, std::span<const std::string_view> tags, std::string_view kind,
                       Variant& out, std::string& error) {
  constexpr const auto& readers = UnionReaders<Variant, Take>::kEntries;
  std::size_t index = 0;
  if (value.is_object()) {
    const auto& object = value.get_ref<const Json::object_t&>();
    const auto tag = std::find_if(object.begin(), object.end(), [](const Member& m) { return m.first == "type"; });
    if (tag == object.end()) {
      error = missing_field_message("type");
      return false;
    }
    if (!read_union_tag(tag->second, tags, index, error)) return false;
    const SortedMembers members(object, true, "type");
    return readers[index].members(members.begin(), members.end(), out, error);
  }
  if (value.is_array()) {
    const auto& elements = value.get_ref<const Json::array_t&>();
    if (elements.empty()) {
      error = missing_field_message("type");
      return false;
    }
    if (!read_union_tag(elements[0], tags, index, error)) return false;
    return readers[index].sequence(elements.data() + 1, elements.size() - 1, out, error);
  }
  error = invalid_type_message(value, kind);
  return false;
}

// ---- Writing: members in catalogue order, optional ones as null ----

template <class R>
bool write_record_members(JsonSink& out, const R& record, bool first) {
  for (const auto& member : RecordLayout<R>::kMembers) {
    if (!first) out.put(',');
    first = false;
    out.put('"');
    out.append(member.name);  // catalogue names need no escape
    out.append("\":");
    if (!member.write(out, record)) return false;
  }
  return true;
}

template <class R>
bool write_record(JsonSink& out, const R& record) {
  out.put('{');
  if (!write_record_members(out, record, true)) return false;
  out.put('}');
  return true;
}

// The value form of a record, with "type" first when `tag` is given; members in ascending name order.
template <class R>
Json record_value(const R& record, std::string_view tag = {}) {
  const auto& members = RecordLayout<R>::kMembers;
  std::vector<std::pair<std::string_view, Json>> items;
  items.reserve(std::size(members) + 1);
  if (!tag.empty()) items.emplace_back("type", Json(std::string(tag)));
  for (const auto& member : members) items.emplace_back(member.name, member.value(record));
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json object = Json::object();
  for (auto& [name, value] : items) object.get_ref<Json::object_t&>().emplace(std::string(name), std::move(value));
  return object;
}

// The canonical JSON text of record_value(record, tag), written member by member: a byte member goes
// straight from its vector and a JSON member from its value, so the text never needs a copy of either.
template <class R>
bool write_canonical_record(JsonSink& out, const R& record, std::string_view tag = {}) {
  const auto& members = RecordLayout<R>::kMembers;
  constexpr std::size_t count = std::size(RecordLayout<R>::kMembers);
  constexpr std::size_t kTagSlot = count;
  std::array<std::size_t, count + 1> order{};
  std::size_t used = 0;
  if (!tag.empty()) order[used++] = kTagSlot;
  for (std::size_t i = 0; i < count; ++i) order[used++] = i;
  const auto name = [&](std::size_t slot) { return slot == kTagSlot ? std::string_view("type") : members[slot].name; };
  // A record has a handful of members: an insertion sort, which also keeps std::sort's unrolled moves over
  // a short array (that the compiler takes for reads past its end) out of the picture.
  for (std::size_t k = 1; k < used; ++k) {
    const std::size_t slot = order[k];
    std::size_t at = k;
    for (; at > 0 && utf16_order_less(name(slot), name(order[at - 1])); --at) order[at] = order[at - 1];
    order[at] = slot;
  }
  out.put('{');
  for (std::size_t k = 0; k < used; ++k) {
    if (k != 0) out.put(',');
    if (!append_json_string(out, name(order[k]))) return false;
    out.put(':');
    const bool written = order[k] == kTagSlot ? append_json_string(out, tag) : members[order[k]].canonical(out, record);
    if (!written) return false;
  }
  out.put('}');
  return true;
}

// ---- The member types ----

// Moves a value reader's result into `out`, or its message into `error`.
template <class T, class U>
bool take(Result<U, std::string>&& read, T& out, std::string& error) {
  if (!read) {
    error = std::move(read).error();
    return false;
  }
  out = std::move(read).value();
  return true;
}

template <>
struct Codec<member_type::Text> {
  static constexpr bool kOptional = false;
  static bool read(const Json& v, std::string& out, std::string& error) {
    return record_codec::take(json_string(v), out, error);
  }
  static bool take(Json& v, std::string& out, std::string& error) {
    if (!v.is_string()) return read(v, out, error);
    out = std::move(v.get_ref<Json::string_t&>());
    return true;
  }
  static bool write(JsonSink& out, const std::string& v) { return append_json_string(out, v); }
  static Json value(const std::string& v) { return Json(v); }
  static void set_empty(std::string& v) { v.clear(); }
};

template <>
struct Codec<member_type::Int> {
  static constexpr bool kOptional = false;
  static bool read(const Json& v, std::int64_t& out, std::string& error) { return take(json_i64(v), out, error); }
  static bool write(JsonSink& out, std::int64_t v) {
    append_json_integer(out, v);
    return true;
  }
  static Json value(std::int64_t v) { return Json(v); }
  static void set_empty(std::int64_t& v) { v = 0; }
};

template <>
struct Codec<member_type::U32> {
  static constexpr bool kOptional = false;
  static bool read(const Json& v, std::uint32_t& out, std::string& error) { return take(json_u32(v), out, error); }
  static bool write(JsonSink& out, std::uint32_t v) {
    append_json_integer(out, static_cast<std::uint64_t>(v));
    return true;
  }
  static Json value(std::uint32_t v) { return Json(v); }
  static void set_empty(std::uint32_t& v) { v = 0; }
};

template <>
struct Codec<member_type::U64> {
  static constexpr bool kOptional = false;
  static bool read(const Json& v, std::uint64_t& out, std::string& error) { return take(json_u64(v), out, error); }
  static bool write(JsonSink& out, std::uint64_t v) {
    append_json_integer(out, v);
    return true;
  }
  static Json value(std::uint64_t v) { return Json(v); }
  static void set_empty(std::uint64_t& v) { v = 0; }
};

template <>
struct Codec<member_type::Real> {
  static constexpr bool kOptional = false;
  static bool read(const Json& v, double& out, std::string& error) {
    if (!v.is_number()) {
      error = invalid_type_message(v, "f64");
      return false;
    }
    out = v.get<double>();
    return true;
  }
  static bool write(JsonSink& out, double v) {
    append_float_text(out, v);
    return true;
  }
  static Json value(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }
  static void set_empty(double& v) { v = 0; }
};

template <>
struct Codec<member_type::Bool> {
  static constexpr bool kOptional = false;
  static bool read(const Json& v, bool& out, std::string& error) { return take(json_bool(v), out, error); }
  static bool write(JsonSink& out, bool v) {
    out.append(v ? "true" : "false");
    return true;
  }
  static Json value(bool v) { return Json(v); }
  static void set_empty(bool& v) { v = false; }
};

template <>
struct Codec<member_type::AnyJson> {
  static constexpr bool kOptional = false;
  static bool read(const Json& v, Json& out, std::string&) {
    out = v;
    return true;
  }
  static bool take(Json& v, Json& out, std::string&) {
    out = std::move(v);
    return true;
  }
  static bool write(JsonSink& out, const Json& v) { return write_compact_json(v, out).ok(); }
  static Json value(const Json& v) { return v; }
  static bool canonical(JsonSink& out, const Json& v) { return write_canonical_json(v, out).ok(); }
  static void set_empty(Json& v) { v = Json::object(); }
};

template <>
struct Codec<member_type::Bytes> {
  static constexpr bool kOptional = false;
  static bool read(const Json& v, std::vector<std::uint8_t>& out, std::string& error) {
    if (!v.is_array()) {
      error = invalid_type_message(v, "a sequence");
      return false;
    }
    const auto& elements = v.get_ref<const Json::array_t&>();
    out.clear();
    out.reserve(elements.size());
    for (const Json& element : elements) {
      if (!take(json_u8(element), out.emplace_back(), error)) return false;
    }
    return true;
  }
  static bool write(JsonSink& out, const std::vector<std::uint8_t>& v) {
    out.put('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i != 0) out.put(',');
      append_json_integer(out, static_cast<std::uint64_t>(v[i]));
    }
    out.put(']');
    return true;
  }
  // One binary value, not one JSON value per byte; both writers write it as the array of its bytes.
  static Json value(const std::vector<std::uint8_t>& v) { return Json::binary(v); }
  static bool canonical(JsonSink& out, const std::vector<std::uint8_t>& v) { return write(out, v); }
  static void set_empty(std::vector<std::uint8_t>& v) { v.clear(); }
};

// An optional value: null or absent is none.
template <class Inner>
struct OptionalCodec {
  static constexpr bool kOptional = true;
  template <class T>
  static bool read(const Json& v, std::optional<T>& out, std::string& error) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    return Inner::read(v, out.emplace(), error);
  }
  template <class T>
  static bool take(Json& v, std::optional<T>& out, std::string& error) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    if constexpr (requires { Inner::take(v, out.emplace(), error); }) {
      return Inner::take(v, out.emplace(), error);
    } else {
      return Inner::read(v, out.emplace(), error);
    }
  }
  template <class T>
  static bool write(JsonSink& out, const std::optional<T>& v) {
    if (!v) {
      out.append("null");
      return true;
    }
    return Inner::write(out, *v);
  }
  template <class T>
  static Json value(const std::optional<T>& v) {
    return v ? Inner::value(*v) : Json(nullptr);
  }
  template <class T>
  static void set_empty(std::optional<T>& v) {
    v.reset();
  }
};

// A list of plain values, each read by one value reader (json_values.h).
template <class T, Result<T, std::string> (*Read)(const Json&)>
struct ValueListCodec {
  static constexpr bool kOptional = false;
  static bool read(const Json& v, std::vector<T>& out, std::string& error) {
    if (!v.is_array()) {
      error = invalid_type_message(v, "a sequence");
      return false;
    }
    const auto& elements = v.get_ref<const Json::array_t&>();
    out.clear();
    out.reserve(elements.size());
    for (const Json& element : elements) {
      if (!take(Read(element), out.emplace_back(), error)) return false;
    }
    return true;
  }
  static bool write(JsonSink& out, const std::vector<T>& v) {
    out.put('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i != 0) out.put(',');
      if constexpr (std::is_same_v<T, std::string>) {
        if (!append_json_string(out, v[i])) return false;
      } else {
        append_json_integer(out, v[i]);
      }
    }
    out.put(']');
    return true;
  }
  static Json value(const std::vector<T>& v) {
    Json array = Json::array();
    for (const T& element : v) array.push_back(Json(element));
    return array;
  }
  static void set_empty(std::vector<T>& v) { v.clear(); }
};

template <>
struct Codec<member_type::IntList> : ValueListCodec<std::int64_t, &json_i64> {};
template <>
struct Codec<member_type::TextList> : ValueListCodec<std::string, &json_string> {};

template <>
struct Codec<member_type::OptText> : OptionalCodec<Codec<member_type::Text>> {};
template <>
struct Codec<member_type::OptBool> : OptionalCodec<Codec<member_type::Bool>> {};
template <>
struct Codec<member_type::OptAnyJson> : OptionalCodec<Codec<member_type::AnyJson>> {};
template <>
struct Codec<member_type::OptIntList> : OptionalCodec<Codec<member_type::IntList>> {};
template <>
struct Codec<member_type::OptTextList> : OptionalCodec<Codec<member_type::TextList>> {};
template <>
struct Codec<member_type::OptInt> : OptionalCodec<Codec<member_type::Int>> {};

template <class R>
struct Codec<member_type::RecordOf<R>> {
  static constexpr bool kOptional = false;
  static bool read(const Json& v, R& out, std::string& error) {
    out = R{};
    return read_record(v, out, error);
  }
  static bool write(JsonSink& out, const R& v) { return write_record(out, v); }
  static Json value(const R& v) { return record_value(v); }
  static void set_empty(R& v) { v = R{}; }
};

template <class R>
struct Codec<member_type::OptRecordOf<R>> : OptionalCodec<Codec<member_type::RecordOf<R>>> {};

template <class R>
struct Codec<member_type::ListOf<R>> {
  static constexpr bool kOptional = false;
  static constexpr std::size_t kReserveLimit = 8192;
  static bool read(const Json& v, std::vector<R>& out, std::string& error) {
    if (!v.is_array()) {
      error = invalid_type_message(v, "a sequence");
      return false;
    }
    const auto& elements = v.get_ref<const Json::array_t&>();
    out.clear();
    out.reserve(std::min(elements.size(), kReserveLimit));
    for (const Json& element : elements) {
      if (!read_record(element, out.emplace_back(), error)) return false;
    }
    return true;
  }
  static bool write(JsonSink& out, const std::vector<R>& v) {
    out.put('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i != 0) out.put(',');
      if (!write_record(out, v[i])) return false;
    }
    out.put(']');
    return true;
  }
  static Json value(const std::vector<R>& v) {
    Json array = Json::array();
    for (const R& record : v) array.push_back(record_value(record));
    return array;
  }
  static void set_empty(std::vector<R>& v) { v.clear(); }
};

// ---- The per-member operations, instantiated from the catalogue ----

template <class R, class Type, auto Field>
bool read_member(const Json& value, R& record, std::string& error) {
  return Codec<Type>::read(value, record.*Field, error);
}
// Members whose codec cannot move are read as from a const value.
template <class R, class Type, auto Field>
bool take_member(Json& value, R& record, std::string& error) {
  if constexpr (requires { Codec<Type>::take(value, record.*Field, error); }) {
    return Codec<Type>::take(value, record.*Field, error);
  } else {
    return Codec<Type>::read(value, record.*Field, error);
  }
}
template <class R, class Type, auto Field>
bool write_member(JsonSink& out, const R& record) {
  return Codec<Type>::write(out, record.*Field);
}
template <class R, class Type, auto Field>
Json member_value(const R& record) {
  return Codec<Type>::value(record.*Field);
}
// Members without a large form of their own are written through their (small) value form.
template <class R, class Type, auto Field>
bool canonical_member(JsonSink& out, const R& record) {
  if constexpr (requires { Codec<Type>::canonical(out, record.*Field); }) {
    return Codec<Type>::canonical(out, record.*Field);
  } else {
    return write_canonical_json(Codec<Type>::value(record.*Field), out).ok();
  }
}
template <class R, class Type, auto Field>
void set_member_empty(R& record) {
  Codec<Type>::set_empty(record.*Field);
}

#define TESSARON_MEMBER_OPS(field, name, Type, D)                                              \
  MemberOps<Self>{name,                                                                        \
                  #Type,                                                                       \
                  Codec<member_type::Type>::kOptional,                                         \
                  Default::D == Default::Empty,                                                \
                  &read_member<Self, member_type::Type, &Self::field>,                          \
                  &take_member<Self, member_type::Type, &Self::field>,                          \
                  &write_member<Self, member_type::Type, &Self::field>,                         \
                  &member_value<Self, member_type::Type, &Self::field>,                         \
                  &set_member_empty<Self, member_type::Type, &Self::field>,                     \
                  &canonical_member<Self, member_type::Type, &Self::field>},

#define TESSARON_RECORD_LAYOUT(Struct, MEMBERS, KIND, UNKNOWN, LONG)                    \
  template <>                                                                         \
  struct RecordLayout<Struct> {                                                         \
    using Self = Struct;                                                              \
    static constexpr std::string_view kKind = KIND;                                   \
    static constexpr UnknownMembers kUnknown = UNKNOWN;                               \
    static constexpr LongArray kLong = LONG;                                          \
    static constexpr MemberOps<Self> kMembers[] = {MEMBERS(TESSARON_MEMBER_OPS)};     \
  };

}  // namespace tessaron::record_codec
