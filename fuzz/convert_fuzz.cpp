// The whole conversion: CSV bytes through Parse, Layout with fuzzed settings, and the PDF
// file. Whatever the input, the result either is a clean error or a file that parses: the
// header, every cross-reference offset, and both streams inflating to what they hold.
#include <zlib.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <source_location>
#include <string>
#include <string_view>

#include "internal/heatmap/document.h"
#include "internal/heatmap/pdf.h"

namespace {

// A failed check names its line, so that a finding says which property broke.
void check(bool holds, std::source_location where = std::source_location::current()) {
  if (holds) return;
  std::fprintf(stderr, "check failed at %s:%u\n", where.file_name(), unsigned(where.line()));
  std::abort();
}

std::string inflated(std::string_view z) {
  std::string out;
  z_stream stream{};
  check(inflateInit(&stream) == Z_OK);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
  stream.avail_in = static_cast<uInt>(z.size());
  char buffer[1 << 16];
  int code = Z_OK;
  while (code == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    code = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  check(code == Z_STREAM_END && stream.avail_in == 0);  // one stream, nothing after it
  inflateEnd(&stream);
  return out;
}

uint64_t number(std::string_view text) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  check(error == std::errc() && end != text.data());
  return value;
}

// The object `n` at `offset`: its opening line, its end, and for a stream its /Length bytes
// between "stream" LF and "endstream"; returns the stream's bytes (empty for other objects).
// A stream is measured, not searched, since its bytes may hold anything.
std::string_view object(std::string_view file, uint64_t offset, int n, bool isStream) {
  check(offset < file.size());
  const std::string opening = std::to_string(n) + " 0 obj\n";
  std::string_view rest = file.substr(offset);
  check(rest.starts_with(opening));
  rest.remove_prefix(opening.size());
  if (!isStream) {
    const size_t end = rest.find("\nendobj\n");
    check(end != std::string_view::npos && rest.substr(0, end).find(" obj\n") == rest.npos);
    return {};
  }
  const size_t header = rest.find(">>\nstream\n");
  check(header != std::string_view::npos && header < 200);
  const size_t length = rest.substr(0, header).find("/Length ");
  check(length != std::string_view::npos);
  const uint64_t bytes = number(rest.substr(length + 8));
  rest.remove_prefix(header + 10);
  check(rest.size() > bytes && rest.substr(bytes).starts_with("endstream\nendobj\n"));
  return rest.substr(0, bytes);
}

void checkFile(std::string_view file, const heatmap::Chart& chart) {
  check(file.starts_with("%PDF-1.4\n%\x81\xe2\x81\xe3\x81\xcf\x81\xd3\\r\n"));
  check(file.ends_with("\n%%EOF\n"));
  const size_t start = file.rfind("startxref\n");
  check(start != std::string_view::npos);
  const uint64_t xref = number(file.substr(start + 10));
  check(xref < start);
  std::string_view table = file.substr(xref);
  constexpr std::string_view tableHead = "xref\n0 12\n0000000000 65535 f \n";
  check(table.starts_with(tableHead));
  table.remove_prefix(tableHead.size());
  uint64_t offsets[12] = {};
  for (int n = 1; n <= 11; ++n) {
    const std::string_view line = table.substr(0, 20);
    check(line.size() == 20 && line.substr(10) == " 00000 n \n");
    offsets[n] = number(line.substr(0, 10));
    table.remove_prefix(20);
  }
  check(table.starts_with("trailer\n<< /Size 12 /Info 1 0 R /Root 2 0 R >>\nstartxref\n"));
  for (int n = 1; n <= 11; ++n) object(file, offsets[n], n, n == 6 || n == 8);
  check(inflated(object(file, offsets[8], 8, true)) == chart.content());
  check(inflated(object(file, offsets[6], 6, true)) == heatmap::srgbProfile());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Four bytes of settings and layout options, the rest is the CSV file. The gap covers the whole
  // circle and the label size any plausible size, beyond the studio's slider ranges.
  if (size < 4) return 0;
  heatmap::Settings settings;
  settings.Gap = (data[0] * 256 + data[1]) / 65535.0 * 360;
  settings.LabelSize = 0.5 + data[2] / 4.0;
  settings.Tree = (data[3] & 1) != 0;
  settings.Legend = (data[3] & 2) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 4), size - 4);

  auto doc = heatmap::Parse(bytes);
  if (!doc) {
    check(!doc.error().Message.empty());
    return 0;
  }
  // Both ways of holding the paths: kept for a preview, or made again as they are written.
  auto chart = (*doc)->Layout(settings, {.KeepPaths = (data[3] & 4) == 0});
  if (!chart) {
    check(chart.error().Message == "行名过长，8 英寸画布没有足够空间绘制聚类树。");
    return 0;
  }
  check((*chart)->Settings.Gap == settings.Gap && (*chart)->Settings.Legend == settings.Legend);
  auto file = (*chart)->pdf();
  check(file.has_value());
  checkFile(*file, **chart);
  return 0;
}
