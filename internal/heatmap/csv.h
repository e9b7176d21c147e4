// csv.h: the CSV dialect: records of comma-separated fields, optionally quoted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace heatmap {

// Reads one record at a time. Line numbers count physical lines from 1, blank ones
// included; columns are 1-based byte positions in a line whose CR LF counts as one LF.
class csvReader {
 public:
  // tooLarge: the record's fields would take more than the room given to the reader.
  enum class outcome { record, end, failed, tooLarge };

  explicit csvReader(std::string_view input) : input_(input) {
    // Only the last line can end without a line feed, so this is the one place
    // where a final carriage return can stand.
    if (input_.ends_with('\r')) input_.remove_suffix(1);
  }

  // Reads the next record. `width` is the number of fields every record must have,
  // 0 for the first one. On failure, `failure()` holds the reader's error text.
  outcome next(size_t width);

  // What reading the next record would find, without copying any of it: a record that is
  // longer than all the memory there is (a file whose line ends are all carriage returns) is
  // looked at in place. The reader stands after the record afterwards, as after next().
  struct scan {
    outcome result = outcome::end;
    size_t fields = 0;
    bool printable = true;  // every byte of every field in 32..126 and not '#'
  };
  scan look();

  // Asked before the field buffers grow, with the bytes they would then hold: a refusal fails
  // the record with outcome::tooLarge before the memory is taken. Unlimited when unset.
  void limit(std::function<bool(uint64_t bytes)> allows) { allows_ = std::move(allows); }
  // Bytes the reader holds now for its record, allocations included.
  uint64_t held() const {
    return buffer_.capacity() + 1 + ends_.capacity() * sizeof(size_t) + 2 * allocation;
  }

  size_t fields() const { return ends_.size(); }

  std::string_view field(size_t i) const {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(buffer_).substr(begin, ends_[i] - begin);
  }

  const std::string& failure() const { return failure_; }

  // Bytes of the input read so far.
  size_t consumed() const { return position_; }

 private:
  static constexpr uint64_t allocation = 16;  // the allocator's own bytes per block

  struct copying;
  struct looking;
  template <typename Sink>
  outcome read(size_t width, Sink& sink);
  // Grows the field buffers for `bytes` more bytes and `ends` more fields, within room_.
  bool reserve(size_t bytes, size_t ends);
  // The next physical line without its LF (and without a CR directly before it).
  bool nextLine(std::string_view& text, bool& newline);
  outcome fail(int64_t start, size_t column, std::string_view reason);

  std::string_view input_;
  size_t position_ = 0;
  int64_t line_ = 0;          // physical lines read so far
  std::string buffer_;        // the record's fields, unquoted, back to back
  std::vector<size_t> ends_;  // where each field ends in buffer_
  std::string failure_;
  std::function<bool(uint64_t)> allows_;
};

}  // namespace heatmap
