// pdf.cpp: the one-page PDF file of a chart and its safe storage on disk.
#include "internal/heatmap/pdf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "internal/heatmap/chart.h"
#include "internal/heatmap/color.h"

namespace heatmap {
namespace {

// ---- numbers ---------------------------------------------------------------------------

// Appends `v` with two decimals, correctly rounded from its binary value, with a minus sign
// whenever the sign bit is set (so negative zero gives "-0.00", as printf does). Most
// coordinates take the integer path; one whose scaled value lies near a half, where the
// rounding of `v * 100` could decide the digit, goes through to_chars instead.
void fixed2(std::string& out, double v) {
  const double scaled = std::fabs(v) * 100;
  if (scaled < 1e7) {  // false for NaN and infinities
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;  // exact below 2^52
    // Below 1e7 the product is off by at most 1e-9, so a margin of 1e-6 keeps the
    // rounding direction of the exact value.
    if (std::fabs(fraction - 0.5) > 1e-6) {
      uint64_t n = static_cast<uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
      char buffer[24];
      char* end = buffer + sizeof buffer;
      char* p = end;
      *--p = static_cast<char>('0' + n % 10);
      n /= 10;
      *--p = static_cast<char>('0' + n % 10);
      n /= 10;
      *--p = '.';
      do {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
      } while (n != 0);
      if (std::signbit(v)) *--p = '-';
      out.append(p, end);
      return;
    }
  }
  char buffer[400];  // room for the largest double in fixed notation
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 2);
  out.append(buffer, result.ptr);
}

// "c/255" with three decimals for every channel value.
const std::array<std::string, 256>& channelTexts() {
  static const std::array<std::string, 256> texts = [] {
    std::array<std::string, 256> t;
    for (int c = 0; c < 256; ++c) {
      char buffer[16];
      const auto result =
          std::to_chars(buffer, buffer + sizeof buffer, c / 255.0, std::chars_format::fixed, 3);
      t[c].assign(buffer, result.ptr);
    }
    return t;
  }();
  return texts;
}

// "R G B scn\n" or "... SCN\n".
void colorLine(std::string& out, RGB c, std::string_view op) {
  const auto& texts = channelTexts();
  out += texts[c.R];
  out += ' ';
  out += texts[c.G];
  out += ' ';
  out += texts[c.B];
  out += ' ';
  out += op;
  out += '\n';
}

// ---- content stream --------------------------------------------------------------------

// The fill and stroke colours in force in one content stream; -1 is unset.
struct colorState {
  int64_t fill = -1, stroke = -1;
};

void setColor(std::string& out, colorState& state, bool stroke, RGB c) {
  const int64_t key = int64_t{c.R} * 65536 + int64_t{c.G} * 256 + c.B;
  int64_t& current = stroke ? state.stroke : state.fill;
  if (key == current) return;
  const bool first = current < 0;
  if (first) out += stroke ? "/sRGB CS\n" : "/sRGB cs\n";
  colorLine(out, c, stroke ? "SCN" : "scn");
  if (first && stroke) out += "0.75 w\n[] 0 d\n1 J\n1 j\n10.00 M\n";
  current = key;
}

void textObject(std::string& out, colorState& state, const Label& label) {
  out += "BT\n";
  setColor(out, state, false, RGB{0, 0, 0});
  out += "/F2 1 Tf ";
  for (double v : {label.dx, label.dy, -label.dy, label.dx, label.Pos.X, label.Pos.Y}) {
    fixed2(out, v);
    out += ' ';
  }
  out += "Tm ";
  out += label.operand;
  out += "\nET\n";
}

void pathLines(std::string& out, colorState& state, const Path& path) {
  if (path.Closed) setColor(out, state, false, path.Color);
  setColor(out, state, true, path.Color);
  bool first = true;
  for (const Point& p : path.Points) {
    fixed2(out, p.X);
    out += ' ';
    fixed2(out, p.Y);
    out += first ? " m\n" : " l\n";
    first = false;
  }
  out += path.Closed ? "h B\n" : "S\n";
}

// ---- legend ----------------------------------------------------------------------------

// Lower edges of the 97 bars of the colour bar, in hundredths of a point, from the top.
constexpr int barEdges[97] = {
    30891, 30834, 30776, 30719, 30661, 30604, 30546, 30488, 30431, 30373, 30316, 30258, 30201,
    30143, 30086, 30028, 29970, 29913, 29855, 29798, 29740, 29683, 29625, 29568, 29510, 29452,
    29395, 29337, 29280, 29222, 29165, 29107, 29050, 28992, 28934, 28877, 28819, 28762, 28704,
    28647, 28589, 28532, 28474, 28417, 28359, 28301, 28244, 28186, 28129, 28071, 28014, 27956,
    27899, 27841, 27783, 27726, 27668, 27611, 27553, 27496, 27438, 27381, 27323, 27265, 27208,
    27150, 27093, 27035, 26978, 26920, 26863, 26805, 26747, 26690, 26632, 26575, 26517, 26460,
    26402, 26345, 26287, 26230, 26172, 26114, 26057, 25999, 25942, 25884, 25827, 25769, 25712,
    25654, 25596, 25539, 25481, 25424, 25366,
};

// Heights of the five ticks, bottom up (-4, -2, 0, 2, 4).
constexpr std::string_view tickHeights[5] = {"253.66", "267.62", "281.58", "295.53", "309.49"};

std::string buildLegend() {
  std::string out;
  out += "Q q\n";
  out += "BT\n/sRGB cs\n0.000 0.000 0.000 scn\n";
  out += "/F3 1 Tf 10.00 0.00 0.00 10.00 275.21 317.15 Tm (Exp) Tj\nET\n";
  constexpr std::string_view tickLabels[5][2] = {
      {"250.07", "-4"}, {"264.03", "-2"}, {"277.99", "0"}, {"291.94", "2"}, {"305.90", "4"}};
  for (const auto& [y, text] : tickLabels) {
    out += "BT\n/F2 1 Tf 10.00 0.00 0.00 10.00 289.39 ";
    out += y;
    out += " Tm (";
    out += text;
    out += ") Tj\nET\n";
  }
  out += "1.000 0.000 0.000 scn\n/sRGB CS\n1.000 0.000 0.000 SCN\n";
  out += "0.75 w\n[] 0 d\n1 J\n1 j\n10.00 M\n";

  auto rectangle = [&out](int lowerEdge, int height) {
    out += "275.21 ";
    fixed2(out, lowerEdge / 100.0);
    out += " 11.34 ";
    fixed2(out, height / 100.0);
    out += " re\n B\n";
  };
  rectangle(30949, 199);  // top cap, red like bar 1
  RGB previous{255, 0, 0};
  for (int i = 1; i <= 97; ++i) {
    const RGB c = ColorFor(4 - (i - 1) / 12.0);
    if (c != previous) {
      colorLine(out, c, "scn");
      colorLine(out, c, "SCN");
      previous = c;
    }
    rectangle(barEdges[i - 1], 58);
  }
  rectangle(25167, 199);  // bottom cap, blue like bar 97

  out += "1.000 1.000 1.000 SCN\n";
  for (std::string_view h : tickHeights) {
    out += "275.21 " + std::string(h) + " m 277.48 " + std::string(h) + " l  S\n";
  }
  for (std::string_view h : tickHeights) {
    out += "286.55 " + std::string(h) + " m 284.28 " + std::string(h) + " l  S\n";
  }
  out += "Q q\nQ q\nQ\n";
  return out;
}

// ---- compression -----------------------------------------------------------------------

// The input is cut into pieces of this size, compressed in parallel and joined into one
// zlib stream. The size is fixed, not derived from the number of cores, so the output
// bytes are the same on every machine.
constexpr size_t pieceSize = size_t{1} << 20;
constexpr size_t window = size_t{1} << 15;  // deflate's history: the tail of the piece before

Error zlibError(int code, const z_stream& stream) {
  return Error(std::string("compress: ") + (stream.msg != nullptr ? stream.msg : zError(code)));
}

// Raw deflate of one piece, primed with the end of the piece before so that matches may
// reach back across the seam. Every piece but the last ends in a sync flush: byte-aligned
// and not final, so the next piece's blocks continue the same stream.
std::expected<std::string, Error> deflatePiece(std::string_view history, std::string_view piece,
                                               bool last) {
  z_stream stream{};
  int code = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  if (code != Z_OK) return std::unexpected(zlibError(code, stream));
  if (!history.empty()) {
    code = deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(history.data()),
                                static_cast<uInt>(history.size()));
    if (code != Z_OK) {
      deflateEnd(&stream);
      return std::unexpected(zlibError(code, stream));
    }
  }
  std::string out(deflateBound(&stream, piece.size()) + 16, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
  stream.avail_in = static_cast<uInt>(piece.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  code = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
  const bool done = last ? code == Z_STREAM_END : code == Z_OK && stream.avail_in == 0;
  if (!done) {
    Error error = zlibError(code == Z_OK ? Z_BUF_ERROR : code, stream);
    deflateEnd(&stream);
    return std::unexpected(std::move(error));
  }
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  return out;
}

// ---- files -----------------------------------------------------------------------------

// "OPERATION PATH: reason", the operating system's own text for errno.
Error systemError(std::string_view operation, std::string_view path, int code) {
  return Error(std::string(operation) + " " + std::string(path) + ": " +
               std::system_category().message(code));
}

// The extension starts at the last "." unless a separator or the start comes first.
std::string_view extension(std::string_view path) {
  for (size_t i = path.size(); i-- > 0;) {
    if (path[i] == '.') return path.substr(i);
    if (path[i] == '/' || path[i] == '\\') break;
  }
  return {};
}

bool isPDFExtension(std::string_view ext) {
  constexpr std::string_view want = ".pdf";
  return ext.size() == want.size() &&
         std::equal(ext.begin(), ext.end(), want.begin(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; });
}

// The directory part of `path` with its trailing slash, empty for the current directory.
std::string_view directoryOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}

std::expected<void, Error> writeAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(systemError("write", path, errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  // The rename must not publish a name whose data is still only in the page cache.
  if (::fsync(fd) != 0) return std::unexpected(systemError("fsync", path, errno));
  return {};
}

}  // namespace

std::string_view legendStream() {
  static const std::string legend = buildLegend();
  return legend;
}

std::expected<std::string, Error> compressPDF(std::string_view bytes) {
  const size_t pieces = std::max<size_t>(1, (bytes.size() + pieceSize - 1) / pieceSize);
  std::vector<std::expected<std::string, Error>> results(pieces, std::string());
  auto compressOne = [&](size_t i) {
    const size_t begin = i * pieceSize;
    const size_t end = std::min(bytes.size(), begin + pieceSize);
    const size_t historyBegin = begin > window ? begin - window : 0;
    results[i] = deflatePiece(bytes.substr(historyBegin, begin - historyBegin),
                              bytes.substr(begin, end - begin), i + 1 == pieces);
  };
  const size_t workers =
      std::min<size_t>({pieces, 8, std::max(1u, std::thread::hardware_concurrency())});
  if (workers <= 1) {
    for (size_t i = 0; i < pieces; ++i) compressOne(i);
  } else {
    std::atomic<size_t> next{0};
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (size_t w = 0; w < workers; ++w) {
      threads.emplace_back([&] {
        for (size_t i = next++; i < pieces; i = next++) compressOne(i);
      });
    }
  }  // the jthreads join here

  size_t total = 2 + 4;
  for (const auto& r : results) {
    if (!r) return std::unexpected(r.error());
    total += r->size();
  }
  std::string out;
  out.reserve(total);
  out += "\x78\x9c";  // deflate, 32 KiB window, default level, no preset dictionary
  for (const auto& r : results) out += *r;
  uLong adler = adler32(0, nullptr, 0);
  for (size_t begin = 0; begin < bytes.size(); begin += pieceSize) {
    const size_t n = std::min(pieceSize, bytes.size() - begin);
    adler =
        adler32(adler, reinterpret_cast<const Bytef*>(bytes.data() + begin), static_cast<uInt>(n));
  }
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((adler >> shift) & 0xff);
  return out;
}

std::string Chart::content() const {
  size_t points = 0;
  for (const Path& p : Paths) points += p.Points.size();
  std::string out;
  out.reserve(64 + 160 * (Rows.size() + Columns.size() + Paths.size()) + 16 * points +
              (Settings.Legend ? legendStream().size() : 2));

  colorState state;
  out += "1 J 1 j q\nQ q 14.40 14.40 547.20 547.20 re W n\n";
  for (const Label& l : Rows) textObject(out, state, l);
  for (const Path& p : Paths) pathLines(out, state, p);
  for (const Label& l : Columns) textObject(out, state, l);
  if (Settings.Legend) {
    out += legendStream();
  } else {
    out += "Q\n";
  }
  return out;
}

std::expected<std::string, Error> Chart::pdf() const {
  auto page = compressPDF(content());
  if (!page) return std::unexpected(std::move(page.error()));
  auto profile = compressPDF(srgbProfile());
  if (!profile) return std::unexpected(std::move(profile.error()));

  std::string out;
  out.reserve(page->size() + profile->size() + 2048);
  out += "%PDF-1.4\n%\x81\xe2\x81\xe3\x81\xcf\x81\xd3\\r\n";
  std::array<size_t, 12> offsets{};
  auto object = [&](int number, auto&&... body) {
    offsets[number] = out.size();
    out += std::to_string(number);
    out += " 0 obj\n";
    (out += ... += body);
    out += "\nendobj\n";
  };
  auto stream = [&](int number, std::string_view prefix, const std::string& bytes,
                    std::string_view suffix) {
    object(number, prefix, "/Length ", std::to_string(bytes.size()), " /Filter /FlateDecode",
           suffix, ">>\nstream\n", bytes, "endstream");
  };
  auto font = [&](int number, std::string_view name) {
    object(number, "<< /Type /Font /Subtype /Type1 /Name /F", std::to_string(number - 8),
           " /BaseFont /", name, "\n/Encoding 9 0 R >>");
  };

  object(1, "<<\n/Title (Circular heatmap)\n/Producer (SpindrelGUI)\n>>");
  object(2, "<< /Type /Catalog /Pages 3 0 R >>");
  object(7, "<< /Type /Page /Parent 3 0 R /Contents 8 0 R /Resources 4 0 R >>");
  stream(8, "<<\n", *page, "\n");
  object(3, "<< /Type /Pages /Kids [ 7 0 R ] /Count 1 /MediaBox [0 0 576 576] >>");
  object(4,
         "<<\n/ProcSet [/PDF /Text]\n/Font <</F2 10 0 R /F3 11 0 R >>\n/ExtGState << >>\n"
         "/ColorSpace << /sRGB 5 0 R >>\n>>");
  object(5, "[/ICCBased 6 0 R]");
  stream(6, "<< /Alternate /DeviceRGB /N 3 ", *profile, " ");
  object(9, "<<\n/Type /Encoding /BaseEncoding /WinAnsiEncoding\n/Differences [ 45/minus ]\n>>");
  font(10, "Helvetica");
  font(11, "Helvetica-Bold");

  const size_t xref = out.size();
  out += "xref\n0 12\n0000000000 65535 f \n";
  for (int number = 1; number <= 11; ++number) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[number]);
    out += line;
  }
  out += "trailer\n<< /Size 12 /Info 1 0 R /Root 2 0 R >>\nstartxref\n";
  out += std::to_string(xref);
  out += "\n%%EOF\n";
  return out;
}

std::expected<void, Error> Chart::SavePDF(std::string_view path) const {
  if (!isPDFExtension(extension(path))) {
    return std::unexpected(Error("输出文件请使用 .pdf 扩展名。"));
  }
  const std::string target(path);
  struct stat targetStatus {};
  bool exists = true;
  if (::stat(target.c_str(), &targetStatus) != 0) {
    if (errno != ENOENT) return std::unexpected(systemError("stat", target, errno));
    exists = false;
  }
  if (exists && !source.empty()) {
    struct stat sourceStatus {};
    if (::stat(source.c_str(), &sourceStatus) != 0) {
      return std::unexpected(systemError("stat", source, errno));
    }
    if (sourceStatus.st_dev == targetStatus.st_dev && sourceStatus.st_ino == targetStatus.st_ino) {
      return std::unexpected(Error("输出文件不能覆盖输入文件。"));
    }
  }

  auto bytes = pdf();
  if (!bytes) return std::unexpected(std::move(bytes.error()));

  // The temporary file lives beside the target so that the rename stays on one file system.
  std::mt19937_64 random(std::random_device{}());
  const std::string directory(directoryOf(path));
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    temporary = directory + ".rondel-" + std::to_string(random() % 1000000000000) + ".tmp";
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return std::unexpected(systemError("open", temporary, errno));

  // Removes the temporary file on every failure. After a successful rename the name no
  // longer belongs to this save (another one may have created it since), so it is left alone.
  auto fail = [&temporary](Error error) -> std::expected<void, Error> {
    ::unlink(temporary.c_str());
    return std::unexpected(std::move(error));
  };
  auto written = writeAll(fd, *bytes, temporary);
  if (!written) {
    ::close(fd);
    return fail(std::move(written.error()));
  }
  if (::close(fd) != 0) return fail(systemError("close", temporary, errno));
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    return fail(
        Error("rename " + temporary + " " + target + ": " + std::system_category().message(errno)));
  }
  return {};
}

}  // namespace heatmap
