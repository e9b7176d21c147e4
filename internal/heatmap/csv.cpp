// csv.cpp: reading CSV records, with the reader's own error texts.
#include "internal/heatmap/csv.h"

namespace heatmap {
namespace {

constexpr std::string_view bareQuote = "bare \" in non-quoted-field";
constexpr std::string_view badQuote = "extraneous or missing \" in quoted-field";

}  // namespace

csvReader::outcome csvReader::next(size_t width) {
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
  if (start != line_) failure_ = "record on line " + std::to_string(start) + "; ";
  failure_ += "parse error on line " + std::to_string(line_) + ", column " +
              std::to_string(column) + ": " + std::string(reason);
  return outcome::failed;
}

}  // namespace heatmap
