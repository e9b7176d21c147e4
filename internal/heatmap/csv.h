// csv.h: the CSV dialect: records of comma-separated fields, optionally quoted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace heatmap {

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
  outcome next(size_t width);

  size_t fields() const { return ends_.size(); }

  std::string_view field(size_t i) const {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(buffer_).substr(begin, ends_[i] - begin);
  }

  const std::string& failure() const { return failure_; }

  // Bytes of the input read so far.
  size_t consumed() const { return position_; }

 private:
  // The next physical line without its LF (and without a CR directly before it).
  bool nextLine(std::string_view& text, bool& newline);
  outcome fail(int64_t start, size_t column, std::string_view reason);

  std::string_view input_;
  size_t position_ = 0;
  int64_t line_ = 0;          // physical lines read so far
  std::string buffer_;        // the record's fields, unquoted, back to back
  std::vector<size_t> ends_;  // where each field ends in buffer_
  std::string failure_;
};

}  // namespace heatmap
