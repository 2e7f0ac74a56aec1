// The content streams of a PDF read as the PDF library reads them, for counting what it would run: its
// lexer mirrored byte by byte (strings, hexadecimal strings, comments, names with #xx escapes, numbers,
// keywords cut at its length), and the operand its content interpreter keeps for an operator (the last of
// at most 33, an array or a dictionary being one). Where the library's way depends on what the lexer cannot
// know (where an inline image's data ends), every way is followed as a reading of its own, so that each
// operator the library runs is told at least once.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaron {

// Where one reading of a content stream stands: the PDF library's lexer, byte by byte, and what its
// content interpreter would hold as the operator's last operand, when that is a name.
struct PdfLexerState {
  enum class Mode : unsigned char {
    normal, comment, string, hex, name, name_hash, name_hash_digit, integer, real, keyword, inline_data
  };
  Mode mode = Mode::normal;
  bool escaped = false;        // string: after a backslash
  bool after_less = false;     // normal: after "<", which starts a hex string or "<<"
  bool after_greater = false;  // normal: after ">", which may be ">>"
  bool after_e = false;        // inline data: after an "E"
  int depth = 0;               // string: open parentheses
  int hash_digit = 0;          // name: the first digit of a #xx escape
  int nesting = 0;             // open arrays and dictionaries, whose elements are no operands of their own
  std::string token;           // name or keyword read so far
  int operands = 0;            // operands kept since the last operator
  bool last_is_name = false;   // the last operand kept is the name `last`
  std::string last;
  bool name_just_before = false;  // the token just before was the name `just_before` (within arrays too)
  std::string just_before;

  // Alike when they will read every byte after alike: what a mode does not use is left out.
  bool operator==(const PdfLexerState& other) const {
    if (mode != other.mode || after_less != other.after_less || after_greater != other.after_greater ||
        nesting != other.nesting || operands != other.operands || last_is_name != other.last_is_name ||
        name_just_before != other.name_just_before) {
      return false;
    }
    if ((last_is_name && last != other.last) || (name_just_before && just_before != other.just_before)) return false;
    switch (mode) {
      case Mode::string: return depth == other.depth && escaped == other.escaped;
      case Mode::inline_data: return after_e == other.after_e;
      case Mode::name_hash_digit: return hash_digit == other.hash_digit && token == other.token;
      case Mode::name: case Mode::name_hash: case Mode::keyword: return token == other.token;
      default: return true;
    }
  }
};

// What readings of the content tell: an operator with the names it may take as its operand (none, one or
// two); and, for an "ID", the two ways the library may go on (inline image data up to an "EI", or the bytes
// after "ID" read on), each a reading of its own.
class PdfLexerEvents {
 public:
  virtual ~PdfLexerEvents() = default;
  virtual bool on_operator(std::string_view op, const std::string* operand, const std::string* other) = 0;
  virtual void on_reading(PdfLexerState state) = 0;
};

// Every reading of one content that the library might follow, fed block by block (a token may run across
// blocks and, within a page's contents, across its streams). It starts with one; an "ID" or an "EI" after
// one adds readings, and readings that come to stand alike become one again. Each operator of each reading
// goes to `on_operator`, so that what the library runs is counted at least once.
class PdfContentReadings : private PdfLexerEvents {
 public:
  using OnOperator = std::function<bool(std::string_view op, const std::string* operand, const std::string* other)>;

  explicit PdfContentReadings(OnOperator on_operator) : on_operator_(std::move(on_operator)) { readings_.emplace_back(); }

  // False once the content must stop: an operator was refused, or more readings were open than
  // kMaxPdfContentReadings (then too_many()).
  bool feed(const unsigned char* data, std::size_t size);
  // The end of the content.
  bool finish();
  bool too_many() const { return too_many_; }

 private:
  bool on_operator(std::string_view op, const std::string* operand, const std::string* other) override;
  void on_reading(PdfLexerState state) override;
  bool settle();

  OnOperator on_operator_;
  std::vector<PdfLexerState> readings_;
  std::vector<PdfLexerState> added_;
  bool too_many_ = false;
};

}  // namespace tessaron
