// matrix.cpp: the CSV dialect, the cell syntax, column-name repair and row standardisation.
#include "internal/heatmap/matrix.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace heatmap {
namespace {

constexpr std::string_view headerMessage = "CSV 需要表头、首列行名及至少两列数值。";
constexpr std::string_view headerBytesMessage = "表头仅支持不含 # 的可打印 ASCII 字符。";
constexpr std::string_view noRowsMessage = "CSV 表头下需要至少一行数据。";
constexpr std::string_view syntaxMessage = "CSV 格式有误，请检查列数和引号。";
constexpr std::string_view rangeMessage = "数值超出支持范围。";

constexpr std::string_view bareQuote = "bare \" in non-quoted-field";
constexpr std::string_view badQuote = "extraneous or missing \" in quoted-field";

// Held between reading a cell and standardising its row.
constexpr double missing = std::bit_cast<double>(uint64_t{0x7ff8000000000001});

// ---- CSV records -----------------------------------------------------------------------

// Reads one record at a time. Line numbers count physical lines from 1, blank ones
// included; columns are 1-based byte positions in a line whose CR LF counts as one LF.
class csvReader {
 public:
  enum class outcome { record, end, failed };

  explicit csvReader(std::string_view input) : input_(input) {
    // Only the last line can end without a line feed, so this is the one place
    // where a final carriage return can stand.
    if (input_.ends_with('\r')) input_.remove_suffix(1);
  }

  // Reads the next record. `width` is the number of fields every record must have,
  // 0 for the first one. On failure, `failure()` holds the reader's error text.
  outcome next(size_t width) {
    buffer_.clear();
    ends_.clear();
    std::string_view rest;
    bool newline = false;
    do {
      if (!nextLine(rest, newline)) return outcome::end;
    } while (rest.empty());  // a line of nothing but its line end
    const int64_t start = line_;
    size_t column = 1;  // of rest's first byte

    for (;;) {
      if (rest.empty() || rest.front() != '"') {
        const size_t comma = rest.find(',');
        const std::string_view field = rest.substr(0, comma);
        if (const size_t quote = field.find('"'); quote != std::string_view::npos) {
          return fail(start, column + quote, bareQuote);
        }
        buffer_.append(field);
        ends_.push_back(buffer_.size());
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
        column += comma + 1;
        continue;
      }

      rest.remove_prefix(1);
      column += 1;
      for (;;) {
        const size_t quote = rest.find('"');
        if (quote == std::string_view::npos) {
          // The line end is part of the field; go on with the next physical line.
          buffer_.append(rest);
          if (newline) buffer_.push_back('\n');
          column += rest.size() + (newline ? 1 : 0);
          if (!nextLine(rest, newline)) return fail(start, column, badQuote);
          column = 1;
          continue;
        }
        buffer_.append(rest.substr(0, quote));
        rest.remove_prefix(quote + 1);
        column += quote + 1;
        if (!rest.empty() && rest.front() == '"') {
          buffer_.push_back('"');
          rest.remove_prefix(1);
          column += 1;
          continue;
        }
        if (rest.empty() || rest.front() == ',') break;
        return fail(start, column - 1, badQuote);
      }
      ends_.push_back(buffer_.size());
      if (rest.empty()) break;
      rest.remove_prefix(1);
      column += 1;
    }

    if (width != 0 && ends_.size() != width) {
      failure_ = "record on line " + std::to_string(start) + ": wrong number of fields";
      return outcome::failed;
    }
    return outcome::record;
  }

  size_t fields() const { return ends_.size(); }

  std::string_view field(size_t i) const {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(buffer_).substr(begin, ends_[i] - begin);
  }

  const std::string& failure() const { return failure_; }

  // Bytes of the input read so far.
  size_t position() const { return position_; }

 private:
  // The next physical line without its LF (and without a CR directly before it).
  bool nextLine(std::string_view& text, bool& newline) {
    if (position_ >= input_.size()) return false;
    const std::string_view rest = input_.substr(position_);
    const size_t end = rest.find('\n');
    newline = end != std::string_view::npos;
    text = rest.substr(0, end);
    position_ += newline ? end + 1 : rest.size();
    if (newline && text.ends_with('\r')) text.remove_suffix(1);
    ++line_;
    return true;
  }

  outcome fail(int64_t start, size_t column, std::string_view reason) {
    failure_.clear();
    if (start != line_) failure_ = "record on line " + std::to_string(start) + "; ";
    failure_ += "parse error on line " + std::to_string(line_) + ", column " +
                std::to_string(column) + ": " + std::string(reason);
    return outcome::failed;
  }

  std::string_view input_;
  size_t position_ = 0;
  int64_t line_ = 0;          // physical lines read so far
  std::string buffer_;        // the record's fields, unquoted, back to back
  std::vector<size_t> ends_;  // where each field ends in buffer_
  std::string failure_;
};

// Header fields and row names are shown in the chart and written into the PDF as they are.
bool printableName(std::string_view text) {
  for (const unsigned char byte : text) {
    if (byte < 32 || byte > 126 || byte == '#') return false;
  }
  return true;
}

// Which row names were read, as indices into the rows with their hashes beside them, so
// that neither a second copy of the names nor a node per name is kept.
class rowNames {
 public:
  explicit rowNames(const std::vector<std::string>& rows) : rows_(rows), slots_(64) {}

  // Adds rows[index]; false if an equal name is already there.
  bool insert(size_t index) {
    const uint64_t hash = std::hash<std::string_view>()(rows_[index]);
    for (size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      slot& s = slots_[at];
      if (s.row == 0) {
        s = {hash, index + 1};
        if (++count_ * 2 > slots_.size()) grow();
        return true;
      }
      if (s.hash == hash && rows_[s.row - 1] == rows_[index]) return false;
    }
  }

 private:
  struct slot {
    uint64_t hash = 0;
    size_t row = 0;  // index + 1; 0 for an empty slot
  };

  void grow() {
    std::vector<slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const slot& s : old) {
      if (s.row == 0) continue;
      size_t at = s.hash & (slots_.size() - 1);
      while (slots_[at].row != 0) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = s;
    }
  }

  const std::vector<std::string>& rows_;
  std::vector<slot> slots_;  // a power of two, at most half full
  size_t count_ = 0;
};

// ---- cells -----------------------------------------------------------------------------

bool isSpaceOfThreeBytes(unsigned char a, unsigned char b, unsigned char c) {
  if (a == 0xE1) return b == 0x9A && c == 0x80;  // U+1680
  if (a == 0xE2 && b == 0x80) {
    return c <= 0x8A || c == 0xA8 || c == 0xA9 || c == 0xAF;  // U+2000..200A, 2028, 2029, 202F
  }
  if (a == 0xE2) return b == 0x81 && c == 0x9F;  // U+205F
  return a == 0xE3 && b == 0x80 && c == 0x80;    // U+3000
}

// Length of the White_Space character that `text` starts with, 0 if none. Only
// well-formed UTF-8 counts: a stray byte stops the trimming.
size_t leadingSpace(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  if (byte(0) == ' ' || (byte(0) >= 0x09 && byte(0) <= 0x0D)) return 1;
  if (text.size() >= 2 && byte(0) == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (text.size() >= 3 && isSpaceOfThreeBytes(byte(0), byte(1), byte(2))) return 3;
  return 0;
}

size_t trailingSpace(std::string_view text) {
  const size_t n = text.size();
  if (n == 0) return 0;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[n - i]); };
  if (byte(1) == ' ' || (byte(1) >= 0x09 && byte(1) <= 0x0D)) return 1;
  if (n >= 2 && byte(2) == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (n >= 3 && isSpaceOfThreeBytes(byte(3), byte(2), byte(1))) return 3;
  return 0;
}

std::string_view trimSpace(std::string_view text) {
  while (const size_t n = leadingSpace(text)) text.remove_prefix(n);
  while (const size_t n = trailingSpace(text)) text.remove_suffix(n);
  return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// ^[+-]?(?:[0-9]+(?:[.][0-9]*)?|[.][0-9]+)(?:[Ee][+-]?[0-9]+)?$
bool numberSyntax(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  const auto digits = [&] {
    const size_t from = i;
    while (i < n && isDigit(text[i])) ++i;
    return i - from;
  };
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  if (digits() > 0) {
    if (i < n && text[i] == '.') {
      ++i;
      digits();
    }
  } else {
    if (i >= n || text[i] != '.') return false;
    ++i;
    if (digits() == 0) return false;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == n;
}

// For text in the number syntax whose value lies outside the doubles: true if it is too
// large, false if too small. The decimal exponent of the first significant digit decides.
bool tooLarge(std::string_view text) {
  constexpr int64_t clamp = int64_t{1} << 50;
  size_t i = (text.front() == '+' || text.front() == '-') ? 1 : 0;
  int64_t magnitude = 0;  // decimal exponent of the first non-zero digit, before the exponent
  bool found = false;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    if (found) {
      magnitude = std::min(magnitude + 1, clamp);
    } else if (text[i] != '0') {
      found = true;
    }
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && isDigit(text[i]); ++i) {
      if (found) continue;
      magnitude = std::max(magnitude - 1, -clamp);
      if (text[i] != '0') found = true;
    }
  }
  int64_t exponent = 0;
  if (i < text.size()) {  // 'e' or 'E'
    ++i;
    const bool negative = text[i] == '-';
    if (text[i] == '+' || text[i] == '-') ++i;
    for (; i < text.size(); ++i) exponent = std::min(exponent * 10 + (text[i] - '0'), clamp);
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

// The cell's value, the missing marker, or nothing when the cell is not an accepted number.
std::optional<double> cellValue(std::string_view cell) {
  const std::string_view text = trimSpace(cell);
  if (text.empty() || text == "NA" || text == "NaN") return missing;
  if (!numberSyntax(text)) return std::nullopt;
  // from_chars takes no '+'; the syntax allows at most one sign.
  const std::string_view digits = text.front() == '+' ? text.substr(1) : text;
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error == std::errc::result_out_of_range) {
    if (tooLarge(text)) return std::nullopt;
    return text.front() == '-' ? -0.0 : 0.0;  // below the smallest subnormal
  }
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// ---- exact sums ------------------------------------------------------------------------

// The exact sum of doubles as a two's-complement fixed-point integer in units of 2^-1074,
// the smallest subnormal. 36 limbs reach 2^1229: room for 2^150 terms near the largest
// double before the sign bit could be touched.
class exactSum {
 public:
  void add(double x) {
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    if (mantissa == 0 && exponent == 0) return;
    if (exponent != 0) mantissa |= uint64_t{1} << 52;
    const int offset = exponent == 0 ? 0 : exponent - 1;  // of the mantissa's lowest bit
    const int limb = offset / 64, shift = offset % 64;
    const uint64_t low = mantissa << shift;
    const uint64_t high = shift == 0 ? 0 : mantissa >> (64 - shift);
    if (bits >> 63) {
      subtract(limb, low);
      subtract(limb + 1, high);
    } else {
      increase(limb, low);
      increase(limb + 1, high);
    }
  }

  // The sum divided by n, rounded once to the nearest double, ties to even. Infinite when
  // that rounding overflows.
  double quotient(uint64_t n) const {
    std::array<uint64_t, limbs> magnitude = value_;
    const bool negative = magnitude.back() >> 63;
    if (negative) {
      uint64_t carry = 1;
      for (uint64_t& limb : magnitude) {
        limb = ~limb + carry;
        carry = carry && limb == 0;
      }
    }
    int top = limbs - 1;
    while (top >= 0 && magnitude[top] == 0) --top;
    if (top < 0) return 0.0;

    // Long division from the top, kept only until the quotient has two limbs (at least
    // 65 significant bits); below that the dividend can only decide ties.
    unsigned __int128 window = 0;
    int taken = 0;
    uint64_t remainder = 0;
    int i = top;
    for (; i >= 0 && taken < 2; --i) {
      const unsigned __int128 part =
          (static_cast<unsigned __int128>(remainder) << 64) | magnitude[i];
      const uint64_t digit = static_cast<uint64_t>(part / n);
      remainder = static_cast<uint64_t>(part % n);
      if (taken > 0 || digit != 0) {
        window = (window << 64) | digit;
        ++taken;
      }
    }
    const int unit = (i + 1) * 64;  // window's lowest bit, in units of 2^-1074
    bool sticky = remainder != 0;
    for (int j = 0; j <= i; ++j) sticky = sticky || magnitude[j] != 0;

    const uint64_t high = static_cast<uint64_t>(window >> 64);
    const int length = high != 0 ? 128 - std::countl_zero(high)
                                 : 64 - std::countl_zero(static_cast<uint64_t>(window));
    uint64_t significand;
    int exponent;
    if (length <= 53) {
      // Only when the whole quotient is below 2^53 units: the unit itself is the last
      // place, and the remainder against n decides the rounding.
      significand = static_cast<uint64_t>(window);
      const unsigned __int128 twice = static_cast<unsigned __int128>(remainder) * 2;
      if (twice > n || (twice == n && (significand & 1))) ++significand;
      exponent = unit - 1074;
    } else {
      const int shift = length - 53;
      significand = static_cast<uint64_t>(window >> shift);
      const bool half = (window >> (shift - 1)) & 1;
      sticky = sticky || (window & ((static_cast<unsigned __int128>(1) << (shift - 1)) - 1)) != 0;
      if (half && (sticky || (significand & 1))) ++significand;
      exponent = unit + shift - 1074;
    }
    // Exact: at most 54 significant bits of which the last is 0 after a carry, and never
    // below the subnormal grid. Overflows to infinity as the rounding would.
    const double result = std::ldexp(static_cast<double>(significand), exponent);
    return negative ? -result : result;
  }

 private:
  static constexpr int limbs = 36;

  void increase(int limb, uint64_t amount) {
    for (; amount != 0 && limb < limbs; ++limb) {
      const uint64_t before = value_[limb];
      value_[limb] = before + amount;
      amount = value_[limb] < before ? 1 : 0;
    }
  }

  void subtract(int limb, uint64_t amount) {
    for (; amount != 0 && limb < limbs; ++limb) {
      const uint64_t before = value_[limb];
      value_[limb] = before - amount;
      amount = before < amount ? 1 : 0;
    }
  }

  std::array<uint64_t, limbs> value_{};
};

// ---- column names ----------------------------------------------------------------------

constexpr std::string_view reservedWords =
    " if else repeat while function for in next break TRUE FALSE NULL Inf NaN NA NA_integer_ "
    "NA_real_ NA_complex_ NA_character_ ";

bool reserved(std::string_view name) {
  if (name.empty()) return false;
  for (size_t at = reservedWords.find(name); at != std::string_view::npos;
       at = reservedWords.find(name, at + 1)) {
    if (reservedWords[at - 1] == ' ' && reservedWords[at + name.size()] == ' ') return true;
  }
  return false;
}

bool nameByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' || c == '.';
}

// ^[a-zA-Z]|^[.]([^0-9]|$)
bool startsName(std::string_view name) {
  if (name.empty()) return false;
  const unsigned char c = name[0];
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return c == '.' && (name.size() == 1 || !isDigit(name[1]));
}

// Bytes in the UTF-8 character at the start of `text`; a malformed byte is a character
// of its own, as the pattern matcher steps over it.
size_t characterLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto continuation = [&](size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 1;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 1;
    if (lead == 0xE0 && byte(1) < 0xA0) return 1;   // overlong
    if (lead == 0xED && byte(1) >= 0xA0) return 1;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 1;
    if (lead == 0xF0 && byte(1) < 0x90) return 1;   // overlong
    if (lead == 0xF4 && byte(1) >= 0x90) return 1;  // beyond U+10FFFF
    return 4;
  }
  return 1;
}

}  // namespace

void columnNames(std::vector<std::string>& names) {
  std::unordered_set<std::string> all;
  for (std::string& name : names) {
    std::string repaired = startsName(name) ? "" : "X";
    for (size_t i = 0; i < name.size();) {
      if (nameByte(static_cast<unsigned char>(name[i]))) {
        repaired.push_back(name[i++]);
      } else {
        repaired.push_back('.');
        i += characterLength(std::string_view(name).substr(i));
      }
    }
    if (reserved(repaired)) repaired.push_back('.');
    name = std::move(repaired);
    all.insert(name);
  }

  std::unordered_set<std::string> met;
  // Per repeated name, the first suffix not yet known to be taken. Suffixes only ever
  // join `all`, so resuming there finds what counting from 1 again would find.
  std::unordered_map<std::string, uint64_t> nextSuffix;
  for (std::string& name : names) {
    if (met.insert(name).second) continue;
    uint64_t& suffix = nextSuffix.try_emplace(name, 1).first->second;
    std::string candidate;
    for (;; ++suffix) {
      candidate = name + "." + std::to_string(suffix);
      if (!all.contains(candidate)) break;
    }
    ++suffix;
    all.insert(candidate);
    name = std::move(candidate);
  }
}

std::expected<void, Error> normalize(std::vector<double>& row) {
  uint64_t n = 0;
  exactSum sum;
  for (const double x : row) {
    if (x != x) continue;
    sum.add(x);
    ++n;
  }
  if (n < 2) {
    std::fill(row.begin(), row.end(), 0.0);
    return {};
  }
  const double mean = sum.quotient(n);

  exactSum squares;
  for (double& x : row) {
    if (x != x) {
      x = 0;
      continue;
    }
    const double d = x - mean;
    const double q = d * d;
    if (std::isinf(q)) return std::unexpected(Error(std::string(rangeMessage)));
    squares.add(q);
    x = d;
  }
  const double total = squares.quotient(1);
  if (std::isinf(total)) return std::unexpected(Error(std::string(rangeMessage)));
  const double s = std::sqrt(total / static_cast<double>(n - 1));
  if (s == 0) {
    std::fill(row.begin(), row.end(), 0.0);
    return {};
  }
  for (double& x : row) x /= s;
  return {};
}

std::expected<std::unique_ptr<Matrix>, Error> readMatrix(std::string_view bytes,
                                                         const steps& progress) {
  if (bytes.size() >= 3 && bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  csvReader reader(bytes);

  if (reader.next(0) != csvReader::outcome::record || reader.fields() < 3) {
    return std::unexpected(Error(std::string(headerMessage)));
  }
  const size_t width = reader.fields();
  for (size_t i = 0; i < width; ++i) {
    if (!printableName(reader.field(i))) {
      return std::unexpected(Error(std::string(headerBytesMessage)));
    }
  }
  auto matrix = std::make_unique<Matrix>();
  for (size_t i = 1; i < width; ++i) matrix->Columns.emplace_back(reader.field(i));
  columnNames(matrix->Columns);

  rowNames seen(matrix->Rows);

  const double size = double(std::max<size_t>(bytes.size(), 1));
  for (;;) {
    // A record costs far more than a look at the token.
    if (progress.cancelled()) return std::unexpected(cancelledError());
    progress.report(double(reader.position()) / size);
    const auto outcome = reader.next(width);
    if (outcome == csvReader::outcome::end) {
      if (matrix->Rows.empty()) return std::unexpected(Error(std::string(noRowsMessage)));
      progress.report(1);
      return matrix;
    }
    if (outcome == csvReader::outcome::failed) {
      return std::unexpected(Error(syntaxMessage, Error(reader.failure())));
    }

    // Compare raw bytes: a row name is shown exactly as read, so names that differ
    // only in case or in spaces are different rows.
    const std::string_view name = reader.field(0);
    if (name.empty() || !printableName(name)) {
      return std::unexpected(Error("第 " + std::to_string(matrix->Rows.size() + 2) +
                                   " 行需要不含 # 的可打印 ASCII 行名。"));
    }
    matrix->Rows.emplace_back(name);
    if (!seen.insert(matrix->Rows.size() - 1)) {
      return std::unexpected(Error("行名重复：" + std::string(name)));
    }

    std::vector<double> values(width - 1);
    for (size_t c = 0; c + 1 < width; ++c) {
      const auto value = cellValue(reader.field(c + 1));
      if (!value) {
        return std::unexpected(Error("行 " + std::string(name) + "，列 " + matrix->Columns[c] +
                                     " 需要有限数值或 NA。"));
      }
      values[c] = *value;
    }
    if (auto done = normalize(values); !done) return std::unexpected(std::move(done.error()));
    matrix->Values.push_back(std::move(values));
  }
}

}  // namespace heatmap
