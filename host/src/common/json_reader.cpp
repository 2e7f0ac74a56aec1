#include "common/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "common/json_plain_bytes.h"
#include "common/text_room.h"
#include "common/utf8.h"

namespace tessaron {

namespace {

// Builds the value in one pass and stops at the first array or object that goes too deep. The parser
// keeps its own stack, so no input depth can exhaust the thread's stack.
//
// Members are appended to their object in the order they are written. A name written again keeps its
// first place and takes the later value. An object past a few members appends its names and merges the
// repeated ones when it closes, so reading does not search the members for each new name.
class DepthLimitedBuilder {
 public:
  explicit DepthLimitedBuilder(Json& result) : root_(result) {}

  bool null() { return place(Json(nullptr)); }
  bool boolean(bool v) { return place(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return place(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return place(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return place(Json(v)); }
  bool string(Json::string_t& v) { return place(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return place(Json::binary(std::move(v))); }
  bool start_object(std::size_t) { return enter(Json::object()); }
  // `read` and `left`: the bytes of text read so far and still unread, when the reader knows them (0, 0
  // when not); a large object's room is then sized once from the bytes its members have taken so far.
  bool key(Json::string_t& name, std::size_t read = 0, std::size_t left = 0) {
    Frame& frame = open_.back();
    auto& list = members_of(frame);
    std::size_t found = list.size();
    if (!frame.appending) {
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].first == name) {
          found = i;
          break;
        }
      }
    }
    if (found == list.size()) {
      if (list.empty()) frame.first_name_at = read;
      append_member(list, std::move(name), room_for(frame, list.size(), read, left));
      frame.appending = list.size() > kSearchedUpTo;
    }
    frame.member = &list[found].second;
    frame.member_index = found;
    return true;
  }
  bool end_object() {
    if (open_.back().appending) {
      Members& list = members_of(open_.back());
      merge_repeated_names(list);
      if (list.capacity() > 2 * list.size() + kSearchedUpTo) resize_room(list, list.size());  // guessed too high
    }
    return leave();
  }
  bool start_array(std::size_t) { return enter(Json::array()); }
  bool end_array() { return leave(); }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    message = e.what();
    stopped_at = path();
    return false;
  }

  // Where the reader is: the names and indexes of the open members, as in "args.list[2].note".
  std::string path() {
    std::string out;
    for (std::size_t depth = 0; depth < open_.size(); ++depth) {
      Frame& frame = open_[depth];
      if (frame.value->is_array()) {
        // An array that holds an open one has it as its last element; the innermost reads its next one.
        const std::size_t size = frame.value->get_ref<Json::array_t&>().size();
        out += "[" + std::to_string(depth + 1 < open_.size() ? size - 1 : size) + "]";
      } else if (frame.member != nullptr) {
        if (!out.empty()) out += '.';
        out += shown_name(members_of(frame)[frame.member_index].first);
      }
    }
    return out;
  }

  bool too_deep = false;
  std::string message;
  std::string stopped_at;

 private:
  static constexpr std::size_t kSearchedUpTo = 16;
  static constexpr std::size_t kGuessedFrom = 4096;
  static constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);
  using Members = std::vector<Json::object_t::value_type>;

  struct Frame {
    Json* value;
    Json* member = nullptr;  // of an object: where the value of the last name goes
    bool appending = false;  // names past the first few are appended, and repeats merged at the end
    std::size_t member_index = 0;  // of an object: the place of the last name among its members
    std::size_t first_name_at = 0;  // of an object: the bytes read before its first name
  };

  // The room an object of `size` members grows to when full: twice as much, or, past a few thousand
  // members, as many as the text left would hold at the bytes each member has taken so far (the text of one
  // large object, as a call's argument, is then read without growing again).
  static std::size_t room_for(const Frame& frame, std::size_t size, std::size_t read, std::size_t left) {
    const std::size_t doubled = size < 4 ? 4 : 2 * size;
    if (size < kGuessedFrom || read <= frame.first_name_at) return doubled;
    const std::size_t per_member = std::max<std::size_t>(1, (read - frame.first_name_at) / size);
    return std::max(doubled, size + left / per_member + 1);
  }

  // A member's name in a path: at most its first 64 bytes, cut between characters, then "…".
  static std::string shown_name(std::string_view name) {
    constexpr std::size_t kShown = 64;
    std::size_t at = 0;
    while (at < name.size()) {
      const std::size_t length = std::max<std::size_t>(1, utf8_sequence_length(name.substr(at)));
      if (at + length > kShown) return std::string(name.substr(0, at)) + "…";
      at += length;
    }
    return std::string(name);
  }

  static Members& members_of(Frame& frame) { return static_cast<Members&>(frame.value->get_ref<Json::object_t&>()); }

  // Appends a member whose value comes later. A member's name is const, so a member cannot be moved
  // without the risk of a throw, and std::vector would grow by copying every value read so far (a call's
  // 10 MB argument when its token follows it). Here the values are moved and only the names copied.
  static void append_member(Members& list, Json::string_t&& name, std::size_t room) {
    if (list.size() == list.capacity()) resize_room(list, room);
    list.emplace_back(std::move(name), Json());
  }

  static void resize_room(Members& list, std::size_t room) {
    Members grown;
    grown.reserve(room);
    for (auto& member : list) grown.emplace_back(member.first, std::move(member.second));
    list.swap(grown);
  }

  // A name written more than once keeps its first place and its last value. Each name goes into an open
  // table of the names before it, by hash; only names of equal hash are compared.
  static void merge_repeated_names(Members& list) {
    struct Slot {
      std::size_t hash = 0;
      std::size_t index = kEmpty;
    };
    std::size_t mask = 15;
    while (mask < 2 * list.size()) mask = 2 * mask + 1;
    std::vector<Slot> table(mask + 1);
    std::vector<bool> dropped;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::size_t hash = std::hash<std::string_view>{}(list[i].first);
      std::size_t at = hash & mask;
      for (; table[at].index != kEmpty; at = (at + 1) & mask) {
        const std::size_t first = table[at].index;
        if (table[at].hash != hash || list[first].first != list[i].first) continue;
        if (dropped.empty()) dropped.assign(list.size(), false);
        list[first].second = std::move(list[i].second);
        dropped[i] = true;
        break;
      }
      if (table[at].index == kEmpty) table[at] = Slot{hash, i};
    }
    if (dropped.empty()) return;
    Members kept;
    kept.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!dropped[i]) kept.emplace_back(std::move(list[i].first), std::move(list[i].second));
    }
    list.swap(kept);
  }

  // Puts a finished value where it belongs; returns where it now lives.
  Json* put(Json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& frame = open_.back();
    if (frame.value->is_array()) {
      auto& elements = frame.value->get_ref<Json::array_t&>();
      elements.push_back(std::move(value));
      return &elements.back();
    }
    *frame.member = std::move(value);
    return frame.member;
  }

  bool place(Json&& value) {
    put(std::move(value));
    return true;
  }

  bool enter(Json&& container) {
    if (open_.size() + 1 > static_cast<std::size_t>(kJsonNestingLimit)) {
      too_deep = true;
      return false;
    }
    Json* placed = put(std::move(container));
    open_.push_back(Frame{placed, nullptr, false});
    return true;
  }

  bool leave() {
    open_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Frame> open_;
};

// Reads well-formed text in one pass into the same builder, quickly: runs of plain characters in a string
// are found sixteen bytes at a time and copied at once. It takes only text that nlohmann's parser takes too,
// with the same values, and gives up on everything else (malformed text, nesting past the limit, a
// byte-order mark, a number that from_chars does not read exactly); that text is read again by nlohmann's
// parser, whose answer and message stand. Recursion is bounded by the builder's nesting limit.
class FastReader {
 public:
  FastReader(std::string_view text, DepthLimitedBuilder& builder)
      : start_(text.data()), p_(text.data()), end_(text.data() + text.size()), builder_(builder) {}

  // False when the text is left to nlohmann's parser.
  bool read() {
    if (!value()) return false;
    skip_white_space();
    return p_ == end_;
  }

 private:
  void skip_white_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool value() {
    skip_white_space();
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return object();
      case '[':
        return array();
      case '"': {
        Json::string_t text;
        return string(text) && builder_.string(text);
      }
      case 't':
        return literal("true") && builder_.boolean(true);
      case 'f':
        return literal("false") && builder_.boolean(false);
      case 'n':
        return literal("null") && builder_.null();
      default:
        return number();
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  // The elements of an array or the members of an object, after its opening bracket: each read by
  // `element`, separated by commas, up to the closing bracket.
  template <class Element>
  bool elements(char closing, Element element) {
    ++p_;
    skip_white_space();
    if (p_ != end_ && *p_ == closing) {
      ++p_;
      return true;
    }
    for (;;) {
      if (!element()) return false;
      skip_white_space();
      if (p_ == end_) return false;
      if (*p_ != ',') break;
      ++p_;
    }
    if (*p_ != closing) return false;
    ++p_;
    return true;
  }

  bool object() {
    return builder_.start_object(0) && elements('}', [this] {
             skip_white_space();
             if (p_ == end_ || *p_ != '"') return false;
             Json::string_t name;
             if (!string(name)) return false;
             const auto read = static_cast<std::size_t>(p_ - start_), left = static_cast<std::size_t>(end_ - p_);
             if (!builder_.key(name, read, left)) return false;
             skip_white_space();
             if (p_ == end_ || *p_ != ':') return false;
             ++p_;
             return value();
           }) && builder_.end_object();
  }

  bool array() { return builder_.start_array(0) && elements(']', [this] { return value(); }) && builder_.end_array(); }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  bool digits() {
    if (p_ == end_ || !is_digit(*p_)) return false;
    while (p_ != end_ && is_digit(*p_)) ++p_;
    return true;
  }

  // As nlohmann reads numbers: an integer that fits 64 bits stays one (unsigned unless negative), any other
  // number is a double, and one beyond the range of a double is left to nlohmann's overflow message.
  bool number() {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (!digits()) {
      return false;
    }
    bool integral = true;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      integral = false;
      if (!digits()) return false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      integral = false;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digits()) return false;
    }
    if (integral && negative) {
      std::int64_t v = 0;
      const auto read = std::from_chars(start, p_, v);
      if (read.ec == std::errc() && read.ptr == p_) return builder_.number_integer(v);
    } else if (integral) {
      std::uint64_t v = 0;
      const auto read = std::from_chars(start, p_, v);
      if (read.ec == std::errc() && read.ptr == p_) return builder_.number_unsigned(v);
    }
    double v = 0;
    const auto read = std::from_chars(start, p_, v);
    if (read.ec != std::errc() || read.ptr != p_ || !std::isfinite(v)) return false;
    static const Json::string_t kNoText;
    return builder_.number_float(v, kNoText);
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // The four hex digits after "\u", or -1.
  long code_unit(const char* limit) {
    if (limit - p_ < 4) return -1;
    long unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_digit(p_[i]);
      if (digit < 0) return -1;
      unit = unit * 16 + digit;
    }
    p_ += 4;
    return unit;
  }

  static char* put_utf8(char* out, unsigned long point) {
    if (point < 0x80) {
      *out++ = static_cast<char>(point);
    } else if (point < 0x800) {
      *out++ = static_cast<char>(0xC0 | (point >> 6));
      *out++ = static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      *out++ = static_cast<char>(0xE0 | (point >> 12));
      *out++ = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (point & 0x3F));
    } else {
      *out++ = static_cast<char>(0xF0 | (point >> 18));
      *out++ = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (point & 0x3F));
    }
    return out;
  }

  // After a backslash: writes what the escape stands for, never more bytes than it reads, and answers
  // past them (nullptr: refused). A high surrogate must be followed by an escaped low one; a low surrogate
  // alone is refused.
  char* escape(char* out, const char* limit) {
    if (p_ == limit) return nullptr;
    const char c = *p_++;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        *out = c;
        return out + 1;
      case 'b':
        *out = '\b';
        return out + 1;
      case 'f':
        *out = '\f';
        return out + 1;
      case 'n':
        *out = '\n';
        return out + 1;
      case 'r':
        *out = '\r';
        return out + 1;
      case 't':
        *out = '\t';
        return out + 1;
      case 'u':
        break;
      default:
        return nullptr;
    }
    const long unit = code_unit(limit);
    if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return nullptr;
    unsigned long point = static_cast<unsigned long>(unit);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (limit - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return nullptr;
      p_ += 2;
      const long low = code_unit(limit);
      if (low < 0xDC00 || low > 0xDFFF) return nullptr;
      point = 0x10000 + ((point - 0xD800) << 10) + static_cast<unsigned long>(low - 0xDC00);
    }
    return put_utf8(out, point);
  }

  // The next quote from `from` on that no backslash escapes, or the end of the text.
  const char* closing_quote(const char* from) const {
    for (;;) {
      const auto* quote = static_cast<const char*>(std::memchr(from, '"', static_cast<std::size_t>(end_ - from)));
      if (quote == nullptr) return end_;
      const char* before = quote;
      while (before > from && before[-1] == '\\') --before;
      if ((quote - before) % 2 == 0) return quote;
      from = quote + 1;
    }
  }

  static const unsigned char* bytes_at(const char* at) { return reinterpret_cast<const unsigned char*>(at); }

  // The length of the well-formed UTF-8 sequence at `at`, before `limit` (0: none). The two- and three-byte
  // forms that every second-byte value may follow, which most text holds, are checked here; the rest by
  // utf8_sequence_length.
  static std::size_t sequence_at(const char* at, const char* limit) {
    const unsigned char* b = bytes_at(at);
    const auto left = static_cast<std::size_t>(limit - at);
    const auto continues = [b](std::size_t i) { return (b[i] & 0xC0) == 0x80; };
    if (b[0] >= 0xC2 && b[0] <= 0xDF && left >= 2) return continues(1) ? 2 : 0;
    if (b[0] >= 0xE1 && b[0] <= 0xEF && b[0] != 0xED && left >= 3 && continues(1) && continues(2)) return 3;
    return utf8_sequence_length(std::string_view(at, left));
  }

  // Passes over the plain bytes from here on, up to `limit`.
  void skip_plain(const char* limit) {
    while (static_cast<std::size_t>(limit - p_) >= kJsonPlainLanes) {
      const std::size_t plain = json_plain_prefix(bytes_at(p_));
      p_ += plain;
      if (plain != kJsonPlainLanes) return;
    }
    while (p_ != limit && is_json_plain_byte(static_cast<unsigned char>(*p_))) ++p_;
  }

  // A string from its opening quote to past its closing one: well-formed UTF-8, no control characters.
  bool string(Json::string_t& out) {
    const char* text = ++p_;
    skip_plain(end_);
    if (p_ == end_) return false;
    // A string of megabytes (a call's document) goes into room offered for huge pages.
    if (*p_ == '"') {
      reserve_text_room(out, static_cast<std::size_t>(p_ - text));
      out.assign(text, p_);
      ++p_;
      return true;
    }
    // Escapes and multi-byte characters: the string is written into room for all of its text, which it
    // never outgrows (an escape is longer than what it stands for), and cut to its length at the end.
    const char* limit = closing_quote(p_);
    reserve_text_room(out, static_cast<std::size_t>(limit - text));
    out.resize(static_cast<std::size_t>(limit - text));
    char* const first = out.data();
    char* put = first + (p_ - text);
    std::memcpy(first, text, static_cast<std::size_t>(p_ - text));
    for (;;) {
      // Sixteen bytes copied at once and kept as far as they are plain: the room holds them, since what is
      // written never runs ahead of what is read.
      while (static_cast<std::size_t>(limit - p_) >= kJsonPlainLanes) {
        std::memcpy(put, p_, kJsonPlainLanes);
        const std::size_t plain = json_plain_prefix(bytes_at(p_));
        put += plain;
        p_ += plain;
        if (plain != kJsonPlainLanes) break;
      }
      if (p_ == limit) {
        if (limit == end_) return false;
        out.resize(static_cast<std::size_t>(put - first));
        ++p_;
        return true;
      }
      const auto c = static_cast<unsigned char>(*p_);
      if (is_json_plain_byte(c)) {
        *put++ = *p_++;
      } else if (c == '\\') {
        ++p_;
        put = escape(put, limit);
        if (put == nullptr) return false;
      } else if (c >= 0x80) {
        const std::size_t length = sequence_at(p_, limit);
        if (length == 0) return false;
        std::memcpy(put, p_, length);
        put += length;
        p_ += length;
      } else {
        return false;  // a control character, or a quote that the closing one should have been
      }
    }
  }

  const char* start_;
  const char* p_;
  const char* end_;
  DepthLimitedBuilder& builder_;
};

}  // namespace

Result<Json, std::string> read_json(std::string_view text) {
  {
    Json result;
    DepthLimitedBuilder builder(result);
    if (FastReader(text, builder).read()) return result;
  }
  Json result;
  DepthLimitedBuilder builder(result);
  const bool well_formed = Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true, false);
  if (builder.too_deep) {
    return fail("JSON nesting exceeds the limit of " + std::to_string(kJsonNestingLimit) + " levels");
  }
  if (!well_formed && builder.message.find("surrogate U+") != std::string::npos) {
    return fail(json_not_unicode_text(builder.stopped_at));
  }
  if (!well_formed) return fail(builder.message.empty() ? std::string("malformed JSON") : builder.message);
  return result;
}

std::string json_member_where_text_ends(std::string_view text) {
  Json result;
  DepthLimitedBuilder builder(result);
  if (Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true, false)) return "";
  return builder.stopped_at;
}

std::string json_not_unicode_text(std::string_view member) {
  const std::string what = member.empty() ? std::string("the text") : "the text of " + std::string(member);
  return what + " is not valid Unicode (it holds a lone surrogate, one half of a UTF-16 pair)";
}

}  // namespace tessaron
