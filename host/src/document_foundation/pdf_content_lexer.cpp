#include "document_foundation/pdf_content_lexer.h"

#include <algorithm>
#include <utility>

#include "document_foundation/extraction_limits.h"

namespace tessaron {
namespace {

// The longest keyword token of the PDF library's lexer: a longer one is cut there.
constexpr std::size_t kLongestKeyword = 127;

bool is_white(unsigned char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool is_special(unsigned char c) {
  return is_white(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The operands the content interpreter of the PDF library keeps for an operator: the last of at most this
// many (it drops those after).
constexpr int kMostOperands = 33;

// One byte for one reading; false stops the content. Mirrors the lexer of the PDF library (Lexer.cc) and
// what its content interpreter keeps of the operands; strings, hexadecimal strings and comments yield no
// operator.
bool lex(PdfLexerState& s, unsigned char c, PdfLexerEvents& events);

// An operand complete: kept at the top level while fewer than the most are kept, an element otherwise.
void operand(PdfLexerState& s, const std::string* name) {
  s.name_just_before = name != nullptr;
  if (name != nullptr) s.just_before = *name;
  if (s.nesting > 0 || s.operands >= kMostOperands) return;
  ++s.operands;
  s.last_is_name = name != nullptr;
  if (name != nullptr) s.last = *name;
}

// An operator at the top level: the operands are dropped.
bool top_operator(PdfLexerState& s, std::string_view op, PdfLexerEvents& events) {
  const std::string* kept = s.last_is_name ? &s.last : nullptr;
  const std::string* before = s.name_just_before && (kept == nullptr || s.just_before != *kept) ? &s.just_before : nullptr;
  const bool go_on = events.on_operator(op, kept, before);
  s.operands = 0;
  s.last_is_name = false;
  s.name_just_before = false;
  return go_on;
}

// The keyword is read from the token in place, which is emptied once it has been told.
bool end_keyword(PdfLexerState& s, PdfLexerEvents& events) {
  s.mode = PdfLexerState::Mode::normal;
  const std::string_view op = s.token;
  if (op == "true" || op == "false" || op == "null") {
    s.token.clear();
    operand(s, nullptr);
    return true;
  }
  bool go_on = true;
  if (s.nesting == 0) {
    go_on = top_operator(s, op, events);
  } else {
    // Within an array or a dictionary the library runs nothing; told anyway, which only errs on the safe side.
    go_on = events.on_operator(op, s.name_just_before ? &s.just_before : nullptr, nullptr);
    s.name_just_before = false;
  }
  const bool is_id = op == "ID";
  s.token.clear();
  if (is_id) {
    // The library skips the one byte after "ID" (the caller drops it); an inline image's data then runs
    // up to the first "EI" after as much of it as the image needs, which the lexer cannot know, so every
    // "EI" after it may end the data; an "ID" outside an image is read on as content.
    PdfLexerState data;
    data.mode = PdfLexerState::Mode::inline_data;
    events.on_reading(std::move(data));
  }
  return go_on;
}

void end_name(PdfLexerState& s) {
  s.mode = PdfLexerState::Mode::normal;
  operand(s, &s.token);
  s.token.clear();
}

// "[" and "<<" open, "]" and ">>" close: an array or a dictionary is one operand, kept when it closes; a
// closing one that nothing opened is an operator of its own.
bool close_nesting(PdfLexerState& s, std::string_view op, PdfLexerEvents& events) {
  if (s.nesting == 0) return top_operator(s, op, events);
  --s.nesting;
  operand(s, nullptr);
  return true;
}

void open_nesting(PdfLexerState& s) {
  s.name_just_before = false;
  ++s.nesting;
}

bool lex_normal(PdfLexerState& s, unsigned char c, PdfLexerEvents& events) {
  using Mode = PdfLexerState::Mode;
  if (s.after_less) {
    s.after_less = false;
    if (c == '<') {
      open_nesting(s);
      return true;
    }
    s.mode = Mode::hex;
    return lex(s, c, events);
  }
  if (s.after_greater) {
    s.after_greater = false;
    if (c == '>') return close_nesting(s, ">>", events);
    operand(s, nullptr);  // a lone ">" is an error object, kept as an operand
  }
  if (is_white(c)) return true;
  switch (c) {
    case '%': s.mode = Mode::comment; return true;
    case '(':
      s.mode = Mode::string;
      s.depth = 1;
      s.escaped = false;
      return true;
    case '<': s.after_less = true; return true;
    case '>': s.after_greater = true; return true;
    case '[': open_nesting(s); return true;
    case ']': return close_nesting(s, "]", events);
    case ')': operand(s, nullptr); return true;  // an error object
    case '{': return s.nesting == 0 ? top_operator(s, "{", events) : true;
    case '}': return s.nesting == 0 ? top_operator(s, "}", events) : true;
    case '/':
      s.mode = Mode::name;
      s.token.clear();
      return true;
    case '+': case '-':
      s.mode = Mode::integer;
      return true;
    case '.':
      s.mode = Mode::real;
      return true;
    default:
      if (c >= '0' && c <= '9') {
        s.mode = Mode::integer;
        return true;
      }
      s.mode = Mode::keyword;
      s.token.assign(1, static_cast<char>(c));
      return true;
  }
}

bool lex(PdfLexerState& s, unsigned char c, PdfLexerEvents& events) {
  using Mode = PdfLexerState::Mode;
  switch (s.mode) {
    case Mode::normal: return lex_normal(s, c, events);
    case Mode::comment:
      if (c == '\r' || c == '\n') s.mode = Mode::normal;
      return true;
    case Mode::string:
      if (s.escaped) {
        s.escaped = false;
      } else if (c == '\\') {
        s.escaped = true;
      } else if (c == '(') {
        ++s.depth;
      } else if (c == ')' && --s.depth == 0) {
        s.mode = Mode::normal;
        operand(s, nullptr);
      }
      return true;
    case Mode::hex:
      if (c == '>') {
        s.mode = Mode::normal;
        operand(s, nullptr);
      }
      return true;
    case Mode::inline_data:
      if (s.after_e && c == 'I') {
        PdfLexerState after;  // the data may end here
        events.on_reading(std::move(after));
      }
      s.after_e = c == 'E';
      return true;
    case Mode::integer:
      if (c >= '0' && c <= '9') return true;
      if (c == '.') {
        s.mode = Mode::real;
        return true;
      }
      s.mode = Mode::normal;
      operand(s, nullptr);
      return lex_normal(s, c, events);
    case Mode::real:
      if ((c >= '0' && c <= '9') || c == '-') return true;
      s.mode = Mode::normal;
      operand(s, nullptr);
      return lex_normal(s, c, events);
    case Mode::name:
      if (is_special(c)) {
        end_name(s);
        return lex_normal(s, c, events);
      }
      if (c == '#') {
        s.mode = Mode::name_hash;
        return true;
      }
      s.token += static_cast<char>(c);
      return true;
    case Mode::name_hash:
      if (hex_value(c) >= 0) {
        s.hash_digit = hex_value(c);
        s.mode = Mode::name_hash_digit;
        return true;
      }
      s.token += '#';
      s.mode = Mode::name;
      return lex(s, c, events);
    case Mode::name_hash_digit:
      s.mode = Mode::name;
      if (hex_value(c) >= 0) {
        s.token += static_cast<char>(s.hash_digit * 16 + hex_value(c));
        return true;
      }
      s.token += static_cast<char>(s.hash_digit);
      return lex(s, c, events);
    case Mode::keyword:
      if (is_special(c)) {
        const bool was_id = s.token == "ID";
        if (!end_keyword(s, events)) return false;
        return was_id ? true : lex_normal(s, c, events);  // the byte after "ID" is skipped
      }
      if (s.token.size() == kLongestKeyword) return end_keyword(s, events);  // the library drops this byte
      s.token += static_cast<char>(c);
      return true;
  }
  return true;
}

// The end of the content: a token still open ends there.
bool finish_reading(PdfLexerState& s, PdfLexerEvents& events) {
  using Mode = PdfLexerState::Mode;
  if (s.mode == Mode::keyword) return end_keyword(s, events);
  if (s.mode == Mode::name || s.mode == Mode::name_hash || s.mode == Mode::name_hash_digit) end_name(s);
  return true;
}

// Where the bytes from `at` stop leaving the reading as it is: within a string every byte but a backslash,
// "(" and ")" (after no backslash), within a comment every byte but the line ends, the digits of a number
// (and "-" in a real one) and white space between tokens pass without a change.
std::size_t passed_over(const PdfLexerState& s, const unsigned char* data, std::size_t at, std::size_t size) {
  using Mode = PdfLexerState::Mode;
  const auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
  switch (s.mode) {
    case Mode::string:
      if (!s.escaped) {
        while (at < size && data[at] != '\\' && data[at] != '(' && data[at] != ')') ++at;
      }
      break;
    case Mode::comment:
      while (at < size && data[at] != '\r' && data[at] != '\n') ++at;
      break;
    case Mode::normal:
      if (!s.after_less && !s.after_greater) {
        while (at < size && is_white(data[at])) ++at;
      }
      break;
    case Mode::integer:
      while (at < size && digit(data[at])) ++at;
      break;
    case Mode::real:
      while (at < size && (digit(data[at]) || data[at] == '-')) ++at;
      break;
    default: break;
  }
  return at;
}

}  // namespace

bool PdfContentReadings::feed(const unsigned char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    // A lone reading (nothing added waits here: each byte's additions are settled after it) runs over the
    // text of strings and comments at once.
    if (readings_.size() == 1) {
      i = passed_over(readings_.front(), data, i, size);
      if (i == size) break;
    }
    const unsigned char c = data[i];
    for (std::size_t r = 0; r < readings_.size(); ++r) {
      if (!lex(readings_[r], c, *this)) return false;
    }
    if (!added_.empty() || readings_.size() > 1) {
      if (!settle()) return false;
    }
  }
  return true;
}

bool PdfContentReadings::finish() {
  for (PdfLexerState& reading : readings_) {
    if (!finish_reading(reading, *this)) return false;
  }
  return true;
}

bool PdfContentReadings::on_operator(std::string_view op, const std::string* operand, const std::string* other) {
  return on_operator_(op, operand, other);
}

void PdfContentReadings::on_reading(PdfLexerState state) { added_.push_back(std::move(state)); }

// The readings added by the last byte join, and readings alike become one.
bool PdfContentReadings::settle() {
  for (PdfLexerState& state : added_) readings_.push_back(std::move(state));
  added_.clear();
  for (std::size_t i = 1; i < readings_.size();) {
    const auto end = readings_.begin() + static_cast<std::ptrdiff_t>(i);
    if (std::find(readings_.begin(), end, readings_[i]) != end) {
      readings_.erase(end);
    } else {
      ++i;
    }
  }
  if (readings_.size() > kMaxPdfContentReadings) {
    too_many_ = true;
    return false;
  }
  return true;
}

}  // namespace tessaron
