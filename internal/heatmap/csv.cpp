// csv.cpp: reading CSV records, with the reader's own error texts.
#include "internal/heatmap/csv.h"

#include <algorithm>

namespace heatmap {
namespace {

constexpr std::string_view bareQuote = "bare \" in non-quoted-field";
constexpr std::string_view badQuote = "extraneous or missing \" in quoted-field";

}  // namespace

// Where the fields of a record go: copied into the reader's buffers, or only looked at.
struct csvReader::copying {
  csvReader& reader;
  bool append(std::string_view bytes) {
    // Room is asked for before the bytes are added, so a refused limit stops the record with the
    // buffer not yet grown.
    if (!reader.reserve(bytes.size(), 0)) return false;
    reader.buffer_.append(bytes);
    return true;
  }
  bool endField() {
    if (!reader.reserve(0, 1)) return false;
    // An empty field repeats the previous end: a,,b stores the ends 1, 1, 2.
    reader.ends_.push_back(reader.buffer_.size());
    return true;
  }
  size_t fields() const { return reader.ends_.size(); }
};

// Its calls always return true, so look() never reports tooLarge. Separating commas and enclosing
// quotes are not passed to append; a line feed inside a quoted field is, and clears printable.
struct csvReader::looking {
  scan& seen;
  bool append(std::string_view bytes) {
    for (const unsigned char byte : bytes) {
      if (byte < 32 || byte > 126 || byte == '#') seen.printable = false;
    }
    return true;
  }
  bool endField() {
    ++seen.fields;
    return true;
  }
  size_t fields() const { return seen.fields; }
};

csvReader::outcome csvReader::next(size_t width) {
  buffer_.clear();
  ends_.clear();
  copying sink{*this};
  return read(width, sink);
}

// Leaves buffer_ and ends_ alone, so field() still shows the record of the last next(), while
// position, line count and, on an error, failure_ move on. Width 0 skips the field count check.
csvReader::scan csvReader::look() {
  scan seen;
  looking sink{seen};
  seen.result = read(0, sink);
  return seen;
}

// With capacity 15 for bytes and 4 for ends, a need of 20 bytes doubles the first to 30: 31 + 32 +
// 32 = 95 bytes afterwards, plus the old block of 16 while copying, so allows_ is asked about 111.
bool csvReader::reserve(size_t bytes, size_t ends) {
  const size_t wantBytes = buffer_.size() + bytes, wantEnds = ends_.size() + ends;
  size_t bytesCapacity = buffer_.capacity(), endsCapacity = ends_.capacity();
  if (wantBytes <= bytesCapacity && wantEnds <= endsCapacity) return true;
  // While a buffer grows its old and new blocks are both held.
  uint64_t growing = 0;
  if (wantBytes > bytesCapacity) {
    growing += bytesCapacity + 1;
    bytesCapacity = std::max(wantBytes, 2 * bytesCapacity);
  }
  if (wantEnds > endsCapacity) {
    growing += endsCapacity * sizeof(size_t);
    endsCapacity = std::max<size_t>(wantEnds, 2 * endsCapacity);
  }
  const uint64_t total = bytesCapacity + 1 + endsCapacity * sizeof(size_t) + 2 * allocation;
  if (allows_ && !allows_(total + growing)) return false;
  buffer_.reserve(bytesCapacity);
  ends_.reserve(endsCapacity);
  return true;
}

// Both sinks share this one parser, so look() and next() agree on where a record ends and which
// errors it has.
template <typename Sink>
csvReader::outcome csvReader::read(size_t width, Sink& sink) {
  std::string_view rest;
  bool newline = false;
  do {
    if (!nextLine(rest, newline)) return outcome::end;
  } while (rest.empty());  // a line of nothing but its line end
  const int64_t start = line_;
  size_t column = 1;  // of rest's first byte

  for (;;) {
    // An empty rest after a comma also lands here and adds an empty last field, so "a," has two
    // fields.
    if (rest.empty() || rest.front() != '"') {
      const size_t comma = rest.find(',');
      const std::string_view field = rest.substr(0, comma);
      if (const size_t quote = field.find('"'); quote != std::string_view::npos) {
        return fail(start, column + quote, bareQuote);
      }
      if (!sink.append(field) || !sink.endField()) return outcome::tooLarge;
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
        if (!sink.append(rest) || (newline && !sink.append("\n"))) return outcome::tooLarge;
        column += rest.size() + (newline ? 1 : 0);
        // At the end of input line_ stays on the last line read, and column stands just past its
        // text: an unclosed "ab without a line feed fails at column 4.
        if (!nextLine(rest, newline)) return fail(start, column, badQuote);
        column = 1;
        continue;
      }
      if (!sink.append(rest.substr(0, quote))) return outcome::tooLarge;
      rest.remove_prefix(quote + 1);
      column += quote + 1;
      // A doubled quote stands for one quote character and the field goes on.
      if (!rest.empty() && rest.front() == '"') {
        if (!sink.append("\"")) return outcome::tooLarge;
        rest.remove_prefix(1);
        column += 1;
        continue;
      }
      if (rest.empty() || rest.front() == ',') break;
      // column is already past the closing quote, so one less points at it: "a"b fails at column
      // 3.
      return fail(start, column - 1, badQuote);
    }
    if (!sink.endField()) return outcome::tooLarge;
    // Otherwise rest starts with the comma, which is dropped before the next field.
    if (rest.empty()) break;
    rest.remove_prefix(1);
    column += 1;
  }

  if (width != 0 && sink.fields() != width) {
    failure_ = "record on line " + std::to_string(start) + ": wrong number of fields";
    return outcome::failed;
  }
  return outcome::record;
}

// At the end of input it returns false and leaves text, newline and line_ unchanged. A final line
// feed does not produce an extra empty line.
bool csvReader::nextLine(std::string_view& text, bool& newline) {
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

csvReader::outcome csvReader::fail(int64_t start, size_t column, std::string_view reason) {
  failure_.clear();
  // The starting line is named only when a quoted field has carried the record onto a later line.
  if (start != line_) failure_ = "record on line " + std::to_string(start) + "; ";
  failure_ += "parse error on line " + std::to_string(line_) + ", column " +
              std::to_string(column) + ": " + std::string(reason);
  return outcome::failed;
}

}  // namespace heatmap
