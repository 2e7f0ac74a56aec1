/*
 * Turns bytes into Base64 text and back with one general encoder and one general decoder; the
 * shorter forms call these with fixed options. The encoder takes three bytes at a time and ends
 * with a shorter group. The decoder settles length and padding first, then collects six bits per
 * character and gives up at the first broken rule. Both directions rest on the same two alphabet
 * strings, because the reverse tables are computed from them at compile time.
 */
#include "common/base64.h"

#include <array>

namespace tessaron {

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr signed char kInvalid = -1;

// Indexed by the character as an unsigned byte, so bytes from 0x80 up stay inside the 256 entries.
// Whatever the alphabet lacks, "=" included, keeps kInvalid.
constexpr std::array<signed char, 256> reverse_table(const char* alphabet) {
  std::array<signed char, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  return table;
}

constexpr auto kStandardReverse = reverse_table(kStandard);
constexpr auto kUrlSafeReverse = reverse_table(kUrlSafe);

}  // namespace

std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet, bool padded) {
  const char* digits = alphabet == Base64Alphabet::standard ? kStandard : kUrlSafe;
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::string out;
  // Room for the padded length: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const unsigned v = (unsigned{in[i]} << 16) | (unsigned{in[i + 1]} << 8) | in[i + 2];
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += digits[(v >> 6) & 63];
    out += digits[v & 63];
  }
  if (i < size) {
    const bool two = i + 1 < size;
    // Missing bytes count as zero, so the unused low bits of the last character are zero, as
    // base64_decode demands. The single byte 0x4D becomes "TQ", then "==" when padded.
    const unsigned v = (unsigned{in[i]} << 16) | (two ? unsigned{in[i + 1]} << 8 : 0u);
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    if (two) out += digits[(v >> 6) & 63];
    if (padded) out.append(two ? 1 : 2, '=');
  }
  return out;
}

std::string base64_encode(const void* data, std::size_t size) {
  return base64_encode(std::string_view(static_cast<const char*>(data), size), Base64Alphabet::standard, true);
}

std::string base64_encode(std::string_view bytes) { return base64_encode(bytes, Base64Alphabet::standard, true); }

std::string base64url_encode(std::string_view bytes) { return base64_encode(bytes, Base64Alphabet::url_safe, false); }

std::optional<std::string> base64_decode(std::string_view text, Base64Alphabet alphabet, Base64Padding padding) {
  const auto& reverse = alphabet == Base64Alphabet::standard ? kStandardReverse : kUrlSafeReverse;

  // Split off the padding: at most two "=", only at the very end, only filling up to a multiple of four.
  std::size_t data_length = text.size();
  while (data_length > 0 && text[data_length - 1] == '=' && text.size() - data_length < 2) --data_length;
  const std::size_t pad_count = text.size() - data_length;
  if (pad_count > 0) {
    if (padding == Base64Padding::forbidden) return std::nullopt;
    if (text.size() % 4 != 0) return std::nullopt;
  } else if (data_length % 4 != 0 && padding == Base64Padding::required) {
    return std::nullopt;
  }
  const std::size_t tail = data_length % 4;
  // One character left over holds 6 bits, too few for a byte.
  if (tail == 1) return std::nullopt;
  if (pad_count > 0 && pad_count != 4 - tail) return std::nullopt;

  std::string out;
  out.reserve(data_length / 4 * 3 + 2);
  unsigned accumulator = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data_length; ++i) {
    const signed char value = reverse[static_cast<unsigned char>(text[i])];
    if (value == kInvalid) return std::nullopt;  // a "=" before the end lands here too
    // Bits of bytes already written fall off the top of the unsigned value without harm; only the
    // low ones still pending matter, at most 12 at this point.
    accumulator = (accumulator << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((accumulator >> bits) & 0xff);
    }
  }
  // Bits of the last character that carry no byte must be zero.
  if (bits > 0 && (accumulator & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  return base64_decode(text, Base64Alphabet::url_safe, Base64Padding::forbidden);
}

}  // namespace tessaron
