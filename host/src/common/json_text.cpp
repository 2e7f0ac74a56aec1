/*
 * Turns strings, integers and doubles into JSON text, written piece by piece into a JsonSink.
 * Strings are sorted byte by byte through a class table, so that stretches without escapes are
 * copied whole. Both float forms first reduce the magnitude to its shortest digits and a decimal
 * exponent, then differ only in where they put the point, the zeros or an exponent. No state is
 * kept between calls beyond the sink.
 */
#include "common/json_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/json_plain_bytes.h"
#include "common/utf8.h"

namespace tessaron {

namespace {

// kPlain must stay 0: make_classes starts from a zeroed table and sets only the other two classes.
enum : unsigned char { kPlain = 0, kEscape = 1, kMultiByte = 2 };

constexpr std::array<unsigned char, 256> make_classes() {
  std::array<unsigned char, 256> classes{};
  for (int c = 0; c < 0x20; ++c) classes[c] = kEscape;
  classes['"'] = kEscape;
  classes['\\'] = kEscape;
  for (int c = 0x80; c < 0x100; ++c) classes[c] = kMultiByte;
  return classes;
}

constexpr auto kClasses = make_classes();

void append_escape(JsonSink& out, unsigned char c) {
  switch (c) {
    case '"':
      out.append("\\\"");
      return;
    case '\\':
      out.append("\\\\");
      return;
    case '\b':
      out.append("\\b");
      return;
    case '\t':
      out.append("\\t");
      return;
    case '\n':
      out.append("\\n");
      return;
    case '\f':
      out.append("\\f");
      return;
    case '\r':
      out.append("\\r");
      return;
    default: {
      static constexpr char kDigits[] = "0123456789abcdef";
      const char escape[6] = {'\\', 'u', '0', '0', kDigits[c >> 4], kDigits[c & 0x0f]};
      out.append(std::string_view(escape, sizeof escape));
    }
  }
}

// The shortest decimal digits of a finite, positive double and the exponent of the first digit.
struct ShortestDigits {
  char digits[20];
  int count = 0;
  int exponent = 0;
};

ShortestDigits shortest_digits(double magnitude) {
  char text[40];
  const auto result = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
  ShortestDigits d;
  const char* p = text;
  for (; p < result.ptr && *p != 'e'; ++p) {
    if (*p != '.') d.digits[d.count++] = *p;
  }
  // Trailing zeros carry nothing (the shortest form has none but the lone "0").
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
  ++p;  // 'e'
  const bool negative = *p == '-';
  // The sign is stepped over by hand because from_chars accepts no leading '+'.
  ++p;
  int exponent = 0;
  std::from_chars(p, result.ptr, exponent);
  d.exponent = negative ? -exponent : exponent;
  return d;
}

void append_zeros(JsonSink& out, int count) {
  static constexpr char kZeros[] = "0000000000000000000000000000000000000000";
  while (count > 0) {
    const int n = count < 40 ? count : 40;
    out.append(std::string_view(kZeros, static_cast<std::size_t>(n)));
    count -= n;
  }
}

void append_exponent_form(JsonSink& out, const ShortestDigits& d, int exponent) {
  out.put(d.digits[0]);
  if (d.count > 1) {
    out.put('.');
    out.append(std::string_view(d.digits + 1, static_cast<std::size_t>(d.count - 1)));
  }
  out.put('e');
  out.put(exponent < 0 ? '-' : '+');
  char text[8];
  const auto result = std::to_chars(text, text + sizeof text, std::abs(exponent));
  out.append(std::string_view(text, static_cast<std::size_t>(result.ptr - text)));
}

template <class Integer>
void append_decimal(JsonSink& out, Integer value) {
  // Room for the longest 64-bit integers, which take 20 characters with their sign.
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(std::string_view(text, static_cast<std::size_t>(result.ptr - text)));
}

}  // namespace

bool append_json_string(JsonSink& out, std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  // The plain bytes at the start are copied as they are checked, straight into the sink's room; a text
  // that is plain to its end is written so in one pass, quotation marks included.
  if (char* at = out.room(size + 2)) {
    *at++ = '"';
    // Each step copies a full block before knowing how much of it is plain. That stays inside the
    // room, as the block ends within size, and what lies past the plain prefix is overwritten or
    // never taken in by advance.
    while (i + kJsonPlainLanes <= size) {
      std::memcpy(at + i, bytes + i, kJsonPlainLanes);
      const std::size_t plain = json_plain_prefix(bytes + i);
      i += plain;
      if (plain != kJsonPlainLanes) break;
    }
    for (; i < size && kClasses[bytes[i]] == kPlain; ++i) at[i] = static_cast<char>(bytes[i]);
    if (i == size) {
      at[size] = '"';
      out.advance(size + 2);
      return true;
    }
    // Takes in the opening quotation mark and the i plain bytes; the loop below goes on from
    // there.
    out.advance(i + 1);
  } else {
    out.put('"');
  }
  // Bytes from run up to i are checked but not yet written. Multi-byte characters stay in the run,
  // since they go out raw; only an escape ends it.
  std::size_t run = i;
  while (i < size) {
    if (i + kJsonPlainLanes <= size) {
      const std::size_t plain = json_plain_prefix(bytes + i);
      i += plain;
      if (plain == kJsonPlainLanes) continue;
    }
    const unsigned char kind = kClasses[bytes[i]];
    if (kind == kPlain) {
      ++i;
    } else if (kind == kMultiByte) {
      // The whole sequence is checked at once, so i never stops inside a character. On failure the
      // pending run is left unwritten.
      const std::size_t length = utf8_sequence_length(text.substr(i));
      if (length == 0) return false;
      i += length;
    } else {
      out.append(text.substr(run, i - run));
      append_escape(out, bytes[i]);
      run = ++i;
    }
  }
  out.append(text.substr(run));
  out.put('"');
  return true;
}

void append_json_integer(JsonSink& out, std::int64_t value) { append_decimal(out, value); }

void append_json_integer(JsonSink& out, std::uint64_t value) { append_decimal(out, value); }

void append_float_text(JsonSink& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  // signbit, unlike a comparison with 0, also sees the sign of -0.0.
  if (std::signbit(value)) out.put('-');
  if (value == 0) {
    out.append("0.0");
    return;
  }
  const ShortestDigits d = shortest_digits(std::fabs(value));
  const int n = d.count;
  const int e = d.exponent;
  const std::string_view digits(d.digits, static_cast<std::size_t>(n));
  if (e < -5 || e > 15) {
    // All digits lie before the point: 1500.0 has n = 2 and e = 3, so two zeros follow "15", then
    // ".0".
    append_exponent_form(out, d, e);
  } else if (e >= n - 1) {
    out.append(digits);
    append_zeros(out, e + 1 - n);
    out.append(".0");
  } else if (e >= 0) {
    out.append(digits.substr(0, static_cast<std::size_t>(e + 1)));
    out.put('.');
    out.append(digits.substr(static_cast<std::size_t>(e + 1)));
  } else {
    out.append("0.");
    append_zeros(out, -e - 1);
    out.append(digits);
  }
}

std::string float_text(double value) {
  std::string text;
  JsonSink sink(text);
  append_float_text(sink, value);
  // The text sits in the sink's buffer until it is flushed, so this must come before the return.
  sink.finish();
  return text;
}

bool append_ecmascript_number(JsonSink& out, double value) {
  if (!std::isfinite(value)) return false;
  if (value == 0) {
    out.put('0');
    return true;
  }
  if (value < 0) out.put('-');
  const ShortestDigits d = shortest_digits(std::fabs(value));
  const int k = d.count;
  const int n = d.exponent + 1;  // position of the decimal point after the first digit
  const std::string_view digits(d.digits, static_cast<std::size_t>(k));
  // 1e20 has n = 21 and is written as 1 and twenty zeros; 1e21 has n = 22 and falls through to
  // 1e+21.
  if (k <= n && n <= 21) {
    out.append(digits);
    append_zeros(out, n - k);
  } else if (0 < n && n <= 21) {
    out.append(digits.substr(0, static_cast<std::size_t>(n)));
    out.put('.');
    out.append(digits.substr(static_cast<std::size_t>(n)));
  } else if (-6 < n && n <= 0) {
    out.append("0.");
    append_zeros(out, -n);
    out.append(digits);
  } else {
    append_exponent_form(out, d, n - 1);
  }
  return true;
}

}  // namespace tessaron
