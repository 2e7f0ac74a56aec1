#include "common/utf8.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace tessaron {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The well-formed prefix length of the sequence at `bytes`: `complete` tells whether it is a whole
// sequence; otherwise `length` is the maximal ill-formed subpart (at least 1).
struct Utf8Step {
  std::size_t length;
  bool complete;
};

Utf8Step step_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const unsigned char lead = p[0];
  if (lead < 0x80) return {1, true};
  std::size_t need;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false};
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (i >= n) return {i, false};
    const unsigned char c = p[i];
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    if (c < lo || c > hi) return {i, false};
  }
  return {need + 1, true};
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const Utf8Step step = step_utf8(bytes);
  return step.complete ? step.length : 0;
}

std::size_t valid_utf8_prefix_length(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Step step = step_utf8(bytes.substr(i));
    if (!step.complete) return i;
    i += step.length;
  }
  return i;
}

bool is_valid_utf8(std::string_view bytes) { return valid_utf8_prefix_length(bytes) == bytes.size(); }

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  std::size_t kept = 0;  // where the well-formed bytes not yet copied start
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Step step = step_utf8(bytes.substr(i));
    if (!step.complete) {
      out.append(bytes.data() + kept, i - kept);
      out.append(kReplacement);
      kept = i + step.length;
    }
    i += step.length;
  }
  out.append(bytes.data() + kept, i - kept);
  return out;
}

std::size_t utf16_length(std::string_view text) {
  // Every byte counts one unit, a continuation byte (top bits 10) one less and the lead of four bytes (top
  // bits 1111) one more. Sixteen bytes at a time (vector compares, SSE2 on x86-64): as signed bytes a
  // continuation byte is below -64 and a lead of four from -16 to -1; each lane sums at most 127 of them.
  using Lanes = signed char __attribute__((vector_size(16)));
  const char* bytes = text.data();
  const std::size_t size = text.size();
  std::ptrdiff_t units = static_cast<std::ptrdiff_t>(size);
  std::size_t i = 0;
  while (size - i >= sizeof(Lanes)) {
    Lanes sum = {};
    for (int k = 0; k < 127 && size - i >= sizeof(Lanes); ++k, i += sizeof(Lanes)) {
      Lanes v;
      std::memcpy(&v, bytes + i, sizeof v);
      sum += ((v > -17) & (v < 0)) - (v < -64);
    }
    signed char lanes[sizeof(Lanes)];
    std::memcpy(lanes, &sum, sizeof lanes);
    for (const signed char lane : lanes) units -= lane;
  }
  for (; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if ((byte & 0xC0) == 0x80) units -= 1;
    if (byte >= 0xF0) units += 1;
  }
  return static_cast<std::size_t>(units);
}

namespace {

struct Utf16Step {
  std::size_t units;  // converted
  std::size_t bytes;  // written
  bool lone_surrogate;
};

// Converts code units to UTF-8 at `out`, which has room for three bytes a unit, stopping before a lone
// surrogate. ASCII goes eight units at a time (vector compares, SSE2 on x86-64): all eight narrowed bytes are
// written and as many kept as there are ASCII units before the first other one; from it, units go one by one
// up to the next ASCII unit.
Utf16Step utf8_of_utf16(const char16_t* units, std::size_t count, char* out) {
  using Units = unsigned short __attribute__((vector_size(16)));
  using Narrow = unsigned char __attribute__((vector_size(8)));
  std::size_t i = 0;
  char* o = out;
  while (i < count) {
    while (count - i >= 8) {
      Units lanes;
      std::memcpy(&lanes, units + i, sizeof lanes);
      const Narrow bytes = __builtin_convertvector(lanes, Narrow);
      const Narrow wide = __builtin_convertvector(lanes > 0x7F, Narrow);
      std::uint64_t mask;
      std::memcpy(&mask, &wide, sizeof mask);
      std::memcpy(o, &bytes, sizeof bytes);
      const int first = std::endian::native == std::endian::little ? std::countr_zero(mask) : std::countl_zero(mask);
      const std::size_t ascii = mask == 0 ? 8 : static_cast<std::size_t>(first) / 8;
      i += ascii;
      o += ascii;
      if (ascii < 8) break;
    }
    for (; i < count; ++i) {
      const char32_t c = units[i];
      if (c < 0x80) {
        *o++ = static_cast<char>(c);
        if (count - i > 8) {
          ++i;
          break;
        }
      } else if (c < 0x800) {
        *o++ = static_cast<char>(0xC0 | (c >> 6));
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0xD800 || c > 0xDFFF) {
        *o++ = static_cast<char>(0xE0 | (c >> 12));
        *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        const char32_t scalar = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
        *o++ = static_cast<char>(0xF0 | (scalar >> 18));
        *o++ = static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
        *o++ = static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (scalar & 0x3F));
        ++i;
      } else {
        return {i, static_cast<std::size_t>(o - out), true};
      }
    }
  }
  return {count, static_cast<std::size_t>(o - out), false};
}

}  // namespace

Utf16Conversion append_utf8_of_utf16(std::u16string_view units, std::string& text, std::size_t limit) {
  // A few thousand units at a time into a buffer that stays in the cache, then onto the text; no pair is cut.
  constexpr std::size_t kStep = 4096;
  char buffer[3 * kStep];
  for (std::size_t at = 0; at < units.size();) {
    std::size_t take = std::min(kStep, units.size() - at);
    const char16_t last = units[at + take - 1];
    if (take < units.size() - at && last >= 0xD800 && last < 0xDC00) --take;
    const Utf16Step step = utf8_of_utf16(units.data() + at, take, buffer);
    if (text.size() > limit || step.bytes > limit - text.size()) return Utf16Conversion::too_long;
    text.append(buffer, step.bytes);
    if (step.lone_surrogate) return Utf16Conversion::lone_surrogate;
    at += take;
  }
  return Utf16Conversion::whole;
}

}  // namespace tessaron
