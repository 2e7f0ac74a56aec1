// Base64 text of bytes (RFC 4648), in the standard alphabet ("+", "/") or the url-safe one ("-", "_").
// Decoding is strict: only characters of the chosen alphabet, "=" only as the padding the encoder would
// write (or none at all, as the form asks), and no set bits left over in the last character. Line breaks
// and spaces are refused like any other foreign character.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessaron {

enum class Base64Alphabet { standard, url_safe };

enum class Base64Padding {
  required,   // "=" up to a multiple of four characters, exactly as the encoder writes it
  forbidden,  // no "=" anywhere; a length of 4n+1 characters is refused
  optional,   // either of the two forms above
};

// Standard alphabet, padded.
std::string base64_encode(const void* data, std::size_t size);
std::string base64_encode(std::string_view bytes);
std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet, bool padded);

// Url-safe alphabet without padding.
std::string base64url_encode(std::string_view bytes);

// The bytes of the text, or nothing when the text is not exactly of the given form.
std::optional<std::string> base64_decode(std::string_view text, Base64Alphabet alphabet = Base64Alphabet::standard,
                                         Base64Padding padding = Base64Padding::required);

// Url-safe alphabet without padding.
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace tessaron
