// pdf.cpp: the one-page PDF file of a chart and its safe storage on disk.
#include "internal/heatmap/pdf.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "internal/heatmap/chart.h"
#include "internal/heatmap/color.h"
#include "internal/heatmap/file.h"
#include "internal/heatmap/legend.h"
#include "internal/heatmap/memory.h"
#include "internal/heatmap/metrics.h"

namespace heatmap {
namespace {

// ---- numbers ---------------------------------------------------------------------------

// Room for any number that fixed2 writes: the largest double in fixed notation.
constexpr size_t numberRoom = 320;

// Writes `v` with two decimals at `p` and returns the end: correctly rounded from the binary
// value, with a minus sign whenever the sign bit is set (so negative zero gives "-0.00", as
// printf does). Most coordinates take the integer path; one whose scaled value lies near a
// half, where the rounding of `v * 100` could decide the digit, goes through to_chars.
char* fixed2(char* p, double v) {
  const double scaled = std::fabs(v) * 100;
  if (scaled < 1e7) {  // false for NaN and infinities
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;  // exact below 2^52
    // Below 1e7 the product is off by at most 1e-9, so a margin of 1e-6 keeps the
    // rounding direction of the exact value.
    if (std::fabs(fraction - 0.5) > 1e-6) {
      const auto n = static_cast<uint32_t>(whole) + (fraction > 0.5 ? 1u : 0u);
      if (std::signbit(v)) *p++ = '-';
      p = std::to_chars(p, p + 12, n / 100).ptr;
      const uint32_t cents = n % 100;
      p[0] = '.';
      p[1] = static_cast<char>('0' + cents / 10);
      p[2] = static_cast<char>('0' + cents % 10);
      return p + 3;
    }
  }
  return std::to_chars(p, p + numberRoom, v, std::chars_format::fixed, 2).ptr;
}

void fixed2(std::string& out, double v) {
  char buffer[numberRoom];
  out.append(buffer, fixed2(buffer, v));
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
  setColor(out, state, false, label.Color);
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
  char operation = 'm';
  for (const Point& p : path.Points) {
    char line[2 * numberRoom + 4];
    char* end = fixed2(line, p.X);
    *end++ = ' ';
    end = fixed2(end, p.Y);
    end[0] = ' ';
    end[1] = operation;
    end[2] = '\n';
    out.append(line, end + 3);
    operation = 'l';
  }
  out += path.Closed ? "h B\n" : "S\n";
}

// ---- legend ----------------------------------------------------------------------------

std::string buildLegend(const legendDrawing& d) {
  std::string out;
  auto textMatrix = [&out, &d](std::string_view font, Point at) {
    out += font;
    out += " 1 Tf ";
    for (double v : {d.TextSize, 0.0, 0.0, d.TextSize, at.X, at.Y}) {
      fixed2(out, v);
      out += ' ';
    }
    out += "Tm ";
  };
  out += "Q q\n";
  out += "BT\n/sRGB cs\n";
  colorLine(out, d.TextColor, "scn");
  textMatrix("/F3", d.TitleAt);
  out += d.TitleOperand + "\nET\n";
  for (size_t i = d.Ticks.size(); i-- > 0;) {
    out += "BT\n";
    textMatrix("/F2", {d.TextX, d.Ticks[i].Y - d.TextDrop});
    out += d.TickOperands[i] + "\nET\n";
  }
  RGB previous = d.Bars.front().Color;
  colorLine(out, previous, "scn");
  out += "/sRGB CS\n";
  colorLine(out, previous, "SCN");
  out += "0.75 w\n[] 0 d\n1 J\n1 j\n10.00 M\n";
  for (const legendBar& bar : d.Bars) {
    if (bar.Color != previous) {
      colorLine(out, bar.Color, "scn");
      colorLine(out, bar.Color, "SCN");
      previous = bar.Color;
    }
    for (double v : {d.X, bar.Y, d.Width, bar.Height}) {
      fixed2(out, v);
      out += ' ';
    }
    out += "re\n B\n";
  }

  colorLine(out, d.MarkColor, "SCN");
  auto mark = [&out](double from, double to, double y) {
    for (auto [x, op] : {std::pair{from, " m "}, std::pair{to, " l "}}) {
      fixed2(out, x);
      out += ' ';
      fixed2(out, y);
      out += op;
    }
    out += " S\n";
  };
  const double right = d.X + d.Width;
  for (auto tick = d.Ticks.rbegin(); tick != d.Ticks.rend(); ++tick)
    mark(d.X, d.X + d.Mark, tick->Y);
  for (auto tick = d.Ticks.rbegin(); tick != d.Ticks.rend(); ++tick)
    mark(right, right - d.Mark, tick->Y);
  if (d.Swatch) {
    colorLine(out, d.SwatchColor, "scn");
    colorLine(out, d.SwatchColor, "SCN");
    for (double v : {d.X, d.SwatchY, d.Width, d.SwatchHeight}) {
      fixed2(out, v);
      out += ' ';
    }
    out += "re\n B\nBT\n";
    colorLine(out, d.TextColor, "scn");
    textMatrix("/F2", {d.TextX, d.SwatchTextY});
    out += glyphs(d.SwatchPDFText).operand + "\nET\n";
  }
  out += "Q q\nQ q\nQ\n";
  return out;
}

// ---- compression -----------------------------------------------------------------------

// The input is cut into pieces of this size, deflated in parallel and joined into one zlib
// stream. The size is fixed, not derived from the number of cores, so the output bytes are
// the same on every machine.
constexpr size_t pieceSize = size_t{1} << 19;
constexpr int compressionLevel = 6;  // libdeflate's default

Error compressionError(std::string_view reason) {
  return Error("compress: " + std::string(reason));
}

// Turns a complete raw deflate stream into one that the next piece can continue: the final
// flag of its last block is cleared and an empty stored block brings it to a byte boundary,
// as zlib's sync flush does. libdeflate reports neither where its last block starts nor the
// bit where its data ends, so zlib's inflate walks the blocks to find both.
[[nodiscard]] std::expected<void, Error> leaveOpen(std::string& deflated) {
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return std::unexpected(compressionError("inflateInit2"));
  stream.next_in = reinterpret_cast<Bytef*>(deflated.data());
  stream.avail_in = static_cast<uInt>(deflated.size());
  auto bitPosition = [&stream] {
    return uint64_t{stream.total_in} * 8 - static_cast<uint64_t>(stream.data_type & 63);
  };
  // With Z_BLOCK inflate stops at every block boundary (flag 128). Before the header of the
  // next block is read, the last-block flag (64) is still clear, so such a stop marks where
  // a later block starts; the stop with both flags is the end of the final block.
  uint64_t lastBlock = 0, end = 0;
  unsigned char sink[1 << 16];
  for (bool more = true; more;) {
    stream.next_out = sink;
    stream.avail_out = sizeof sink;
    const int code = inflate(&stream, Z_BLOCK);
    if (code == Z_STREAM_END) break;
    if (code != Z_OK) {
      const std::string reason = stream.msg != nullptr ? stream.msg : zError(code);
      inflateEnd(&stream);
      return std::unexpected(compressionError(reason));
    }
    if (stream.data_type & 128) {
      if (stream.data_type & 64) {
        end = bitPosition();
        more = false;
      } else {
        lastBlock = bitPosition();
      }
    }
  }
  inflateEnd(&stream);
  if (end == 0) return std::unexpected(compressionError("no final block"));

  deflated[lastBlock / 8] = static_cast<char>(deflated[lastBlock / 8] & ~(1 << (lastBlock % 8)));
  // Three zero bits (not final, stored), zeros to the byte boundary, then LEN 0 and NLEN.
  deflated.resize((end + 3 + 7) / 8, '\0');
  if (end % 8 != 0) {
    deflated[end / 8] = static_cast<char>(deflated[end / 8] & ((1 << (end % 8)) - 1));
  }
  deflated += std::string_view("\x00\x00\xff\xff", 4);
  return {};
}

struct compressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using compressorPtr = std::unique_ptr<libdeflate_compressor, compressorDeleter>;

[[nodiscard]] std::expected<std::string, Error> deflatePiece(libdeflate_compressor* compressor,
                                                             std::string_view piece, bool last) {
  std::string out(libdeflate_deflate_compress_bound(compressor, piece.size()), '\0');
  const size_t n =
      libdeflate_deflate_compress(compressor, piece.data(), piece.size(), out.data(), out.size());
  if (n == 0) return std::unexpected(compressionError("output does not fit"));
  out.resize(n);
  if (!last) {
    auto open = leaveOpen(out);
    if (!open) return std::unexpected(std::move(open.error()));
  }
  return out;
}

}  // namespace

std::string_view legendStream() {
  static const std::string stream = buildLegend(legend());
  return stream;
}

std::jthread startWorker(std::function<void()> work) { return std::jthread(std::move(work)); }

namespace {

template <typename Parts>
std::string joined(const Parts& parts) {
  size_t total = 0;
  for (const auto& part : parts) total += part.size();
  std::string out;
  out.reserve(total);
  for (const auto& part : parts) out += part;
  return out;
}

// A zlib stream made while its input is still being produced: the input is cut at the same
// fixed piece boundaries as a whole buffer would be, and each piece is deflated on its own,
// so the bytes are the same however the input arrives. Only a batch of pieces waits at once.
class pieceCompressor {
 public:
  // Asked before each batch with the bytes the stream would then hold, the compressed chunks
  // and the batch's own buffers; a refusal stops the compression with `refusal(projected)`,
  // where `projected` is what the whole stream would take at the rate seen so far.
  struct budget {
    std::function<bool(uint64_t bytes)> allows;
    std::function<Error(uint64_t projected)> refusal;
    uint64_t expected = 0;  // bytes of input expected in all
    uint64_t writer = 0;    // bytes the writer holds for the input it hands over
  };

  explicit pieceCompressor(workerStarter start) : pieceCompressor(start, budget()) {}
  pieceCompressor(workerStarter start, budget limit) : start_(start), budget_(std::move(limit)) {
    // Deflate with a 32 KiB window, default level, no preset dictionary.
    chunks_.emplace_back("\x78\x9c");
  }

  void append(std::string_view bytes) {
    adler_ = libdeflate_adler32(adler_, bytes.data(), bytes.size());
    consumed_ += bytes.size();
    // A piece is deflated only once a byte after it has arrived: the last piece is flagged as
    // the stream's end, and it is not known to be the last before that.
    if (pending_.empty()) {
      while (bytes.size() > batchSize) {
        deflateBatch(bytes.substr(0, batchSize), false);
        bytes.remove_prefix(batchSize);
      }
    }
    pending_ += bytes;
    if (pending_.size() > batchSize) {
      deflateBatch(std::string_view(pending_).substr(0, batchSize), false);
      pending_.erase(0, batchSize);
    }
  }

  // The zlib stream in consecutive chunks, one per batch: it is never copied into one buffer
  // on the way to a file.
  [[nodiscard]] std::expected<std::vector<std::string>, Error> finish() {
    deflateBatch(pending_, true);
    std::string().swap(pending_);
    if (error_) return std::unexpected(std::move(*error_));
    std::string& trailer = chunks_.emplace_back();
    for (int shift = 24; shift >= 0; shift -= 8) {
      trailer += static_cast<char>((adler_ >> shift) & 0xff);
    }
    return std::move(chunks_);
  }

 private:
  static constexpr size_t batchSize = 32 * pieceSize;

  // Deflates whole pieces (and, at the end, the short last one) on up to 8 workers.
  void deflateBatch(std::string_view bytes, bool end) {
    if (error_) return;
    const size_t pieces = end ? std::max<size_t>(1, (bytes.size() + pieceSize - 1) / pieceSize)
                              : bytes.size() / pieceSize;
    const uint64_t outputs = pieces * (uint64_t(pieceSize) + pieceSize / 1024 + 1024);
    const size_t workers =
        std::min<size_t>({pieces, 8, std::max(1u, std::thread::hardware_concurrency())});
    // Each piece's output is sized by its bound until the batch is joined into its chunk; each
    // worker has a compressor of its own (672 KB at this level) while it works.
    if (!fits(outputs + workers * compressorBytes)) return;
    std::vector<std::expected<std::string, Error>> results(pieces, std::string());
    std::atomic<size_t> next{0};
    std::atomic<bool> outOfMemory{false};
    auto work = [&] {
      compressorPtr compressor(libdeflate_alloc_compressor(compressionLevel));
      for (size_t i = next++; i < pieces; i = next++) {
        if (compressor == nullptr) {
          results[i] = std::unexpected(compressionError("out of memory"));
          continue;
        }
        const size_t begin = i * pieceSize;
        // An exception must not leave a worker's thread: it would end the process.
        try {
          results[i] = deflatePiece(compressor.get(),
                                    bytes.substr(begin, std::min(pieceSize, bytes.size() - begin)),
                                    end && i + 1 == pieces);
        } catch (const std::bad_alloc&) {
          // Reported on the calling thread: making the message may fail here too.
          outOfMemory = true;
        }
      }
    };
    if (workers == 1) {
      work();
    } else {
      std::vector<std::jthread> threads;
      threads.reserve(workers);
      try {
        for (size_t w = 0; w < workers; ++w) threads.push_back(start_(work));
      } catch (const std::system_error&) {
        // A process or user limit on threads: the pieces are shared out through `next`, so
        // the workers that did start and this thread finish them all, into the same bytes.
        work();
      }
    }  // the threads join here
    if (outOfMemory) {
      error_ = refused();
      return;
    }
    size_t total = 0;
    for (auto& r : results) {
      if (!r) {
        error_ = std::move(r.error());
        return;
      }
      total += r->size();
    }
    if (!fits(outputs + total)) return;
    std::string& chunk = chunks_.emplace_back();
    chunk.reserve(total);
    for (auto& r : results) chunk += *r;
  }

  static constexpr uint64_t compressorBytes = 700'000;

  // What an allocation that failed all the same is reported as: what the whole stream would
  // take at the rate seen so far.
  Error refused() const {
    if (!budget_.refusal) return compressionError("out of memory");
    uint64_t held = 0;
    for (const std::string& chunk : chunks_) held += chunk.capacity();
    const double rate = double(budget_.expected) / double(std::max<uint64_t>(consumed_, 1));
    return budget_.refusal(uint64_t(double(held) * std::max(rate, 1.0)) + pending_.capacity() +
                           budget_.writer);
  }

  // Whether the stream may take `working` bytes more for the batch beside what it holds (its
  // chunks, the input waiting and the writer's buffer); a refusal is kept as the error.
  bool fits(uint64_t working) {
    if (!budget_.allows) return true;
    uint64_t held = pending_.capacity() + budget_.writer;
    for (const std::string& chunk : chunks_) held += chunk.capacity();
    if (budget_.allows(held + working)) return true;
    // The chunks so far stand for the share of the input read; the rest is projected.
    const double rate = double(budget_.expected) / double(std::max<uint64_t>(consumed_, 1));
    uint64_t chunks = held - pending_.capacity() - budget_.writer;
    error_ = budget_.refusal(uint64_t(double(chunks) * std::max(rate, 1.0)) + pending_.capacity() +
                             budget_.writer + working);
    return false;
  }

  workerStarter start_;
  budget budget_;
  std::vector<std::string> chunks_;
  std::string pending_;
  uint64_t consumed_ = 0;
  uint32_t adler_ = 1;
  std::optional<Error> error_;
};

// The page content stream, handed to `put` in parts of about `part` bytes as it is made.
void writeContent(const Chart& chart, size_t part,
                  const std::function<void(std::string_view)>& put) {
  std::string out;
  out.reserve(part + 4096);
  auto flush = [&](bool always) {
    if (always || out.size() >= part) {
      put(out);
      out.clear();
    }
  };
  colorState state;
  out += "1 J 1 j q\nQ q 14.40 14.40 547.20 547.20 re W n\n";
  for (const Label& l : chart.Rows) {
    textObject(out, state, l);
    flush(false);
  }
  chart.eachPath([&](const Path& p) {
    pathLines(out, state, p);
    flush(false);
  });
  for (const Path& p : chart.Marks) {
    pathLines(out, state, p);
    flush(false);
  }
  if (!chart.Leaders.empty()) {
    // Thinner than the cells' outlines; the width is set once the stroke state exists.
    setColor(out, state, true, chart.Leaders.front().Color);
    out += "0.50 w\n";
    for (const Path& p : chart.Leaders) {
      pathLines(out, state, p);
      flush(false);
    }
    out += "0.75 w\n";
  }
  for (const Label& l : chart.Columns) {
    textObject(out, state, l);
    flush(false);
  }
  if (chart.Settings.Legend && defaultLegend(chart.Settings)) {
    out += legendStream();
  } else if (chart.Settings.Legend) {
    out += buildLegend(legendFor(chart.Settings));
  } else {
    out += "Q\n";
  }
  flush(true);
}

// Bytes of the content stream, near enough to size a buffer or a budget.
uint64_t contentEstimate(const Chart& chart) {
  const auto [paths, points] = chart.drawn();
  return 64 + 160 * (chart.Rows.size() + chart.Columns.size() + paths) + 16 * points +
         (chart.Settings.Legend ? legendStream().size() : 2);
}

}  // namespace

std::expected<std::string, Error> compressPDF(std::string_view bytes, workerStarter start) {
  pieceCompressor compressor(start);
  compressor.append(bytes);
  auto chunks = compressor.finish();
  if (!chunks) return std::unexpected(std::move(chunks.error()));
  return joined(*chunks);
}

std::string Chart::content() const {
  std::string out;
  out.reserve(contentEstimate(*this));
  writeContent(*this, size_t{1} << 20, [&out](std::string_view part) { out += part; });
  return out;
}

namespace {

Error pdfTooLarge(uint64_t bytes) {
  return Error("图表过大：生成 PDF 需要约 " + readableSize(bytes) + " 内存，超出本机可用内存。",
               ErrorKind::TooLarge);
}

// The PDF file in parts: everything before the page's compressed stream, the stream's
// chunks, and everything after it.
struct pdfFile {
  std::string before;
  std::vector<std::string> page;
  std::string after;

  std::vector<std::string_view> parts() const {
    std::vector<std::string_view> all{before};
    all.insert(all.end(), page.begin(), page.end());
    all.push_back(after);
    return all;
  }
};

[[nodiscard]] std::expected<pdfFile, Error> buildPDF(const Chart& chart, memoryAllowance& allowance,
                                                     const pdfFonts* fonts = nullptr) {
  // The content stream is compressed as it is made and never held whole; what stays is its
  // compressed form, budgeted as it grows: the ratio of these streams runs from fourfold to
  // thirtyfold, so no estimate made before would be near what is taken.
  // Content streams of these charts shrink at most about thirtyfold: a chart whose stream
  // could not fit even so is refused at once, before minutes of writing that must fail.
  const uint64_t writer = 4 * pieceSize + 4096 + 16;
  const uint64_t floor = contentEstimate(chart) / 32 + writer + 2 * pieceSize;
  if (!allowance.allows(floor)) return std::unexpected(pdfTooLarge(floor));
  pdfFile file;
  {
    pieceCompressor compressor(
        // A twentieth more for what the count leaves out (the file's other objects, the paths
        // made one at a time as they are written), measured on tall and wide charts.
        startWorker,
        {.allows = [&allowance](uint64_t bytes) { return allowance.allows(bytes + bytes / 20); },
         .refusal = [](uint64_t bytes) { return pdfTooLarge(bytes); },
         .expected = contentEstimate(chart),
         .writer = writer});
    writeContent(chart, 4 * pieceSize,
                 [&compressor](std::string_view part) { compressor.append(part); });
    auto page = compressor.finish();
    if (!page) return std::unexpected(std::move(page.error()));
    file.page = std::move(*page);
  }
  size_t pageBytes = 0;
  for (const std::string& chunk : file.page) pageBytes += chunk.size();
  auto profile = compressPDF(srgbProfile());
  if (!profile) return std::unexpected(std::move(profile.error()));

  // Written into `before` up to the page's stream data, then into `after`; the offsets count
  // the page's bytes in between.
  std::string* out = &file.before;
  size_t base = 0;
  file.after.reserve(profile->size() + 2048);
  *out += "%PDF-1.4\n%\x81\xe2\x81\xe3\x81\xcf\x81\xd3\\r\n";
  const size_t objects = 12 + (fonts != nullptr ? fonts->more.size() : 0);
  std::vector<size_t> offsets(objects);
  auto object = [&](int number, auto&&... body) {
    offsets[number] = base + out->size();
    *out += std::to_string(number);
    *out += " 0 obj\n";
    (*out += ... += body);
    *out += "\nendobj\n";
  };
  auto font = [&](int number, std::string_view name) {
    object(number, "<< /Type /Font /Subtype /Type1 /Name /F", std::to_string(number - 8),
           " /BaseFont /", name, "\n/Encoding 9 0 R >>");
  };

  object(1, "<<\n/Title (Circular heatmap)\n/Producer (SpindrelGUI)\n>>");
  object(2, "<< /Type /Catalog /Pages 3 0 R >>");
  object(7, "<< /Type /Page /Parent 3 0 R /Contents 8 0 R /Resources 4 0 R >>");
  offsets[8] = out->size();
  *out += "8 0 obj\n<<\n/Length ";
  *out += std::to_string(pageBytes);
  *out += " /Filter /FlateDecode\n>>\nstream\n";
  base = out->size() + pageBytes;
  out = &file.after;
  *out += "endstream\nendobj\n";
  object(3, "<< /Type /Pages /Kids [ 7 0 R ] /Count 1 /MediaBox [0 0 576 576] >>");
  object(4,
         "<<\n/ProcSet [/PDF /Text]\n/Font <</F2 10 0 R /F3 11 0 R >>\n/ExtGState << >>\n"
         "/ColorSpace << /sRGB 5 0 R >>\n>>");
  object(5, "[/ICCBased 6 0 R]");
  object(6, "<< /Alternate /DeviceRGB /N 3 /Length ", std::to_string(profile->size()),
         " /Filter /FlateDecode >>\nstream\n", *profile, "endstream");
  object(9, "<<\n/Type /Encoding /BaseEncoding /WinAnsiEncoding\n/Differences [ 45/minus ]\n>>");
  if (fonts == nullptr) {
    font(10, "Helvetica");
    font(11, "Helvetica-Bold");
  } else {
    object(10, fonts->regular);
    object(11, fonts->bold);
    for (size_t i = 0; i < fonts->more.size(); ++i) object(12 + int(i), fonts->more[i]);
  }

  const size_t xref = base + out->size();
  *out += "xref\n0 ";
  *out += std::to_string(objects);
  *out += "\n0000000000 65535 f \n";
  for (size_t number = 1; number < objects; ++number) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[number]);
    *out += line;
  }
  *out += "trailer\n<< /Size ";
  *out += std::to_string(objects);
  *out += " /Info 1 0 R /Root 2 0 R >>\nstartxref\n";
  *out += std::to_string(xref);
  *out += "\n%%EOF\n";
  return file;
}

}  // namespace

std::expected<std::string, Error> Chart::pdf() const {
  try {
    memoryAllowance allowance(memoryLimit);
    auto file = buildPDF(*this, allowance);
    if (!file) return std::unexpected(std::move(file.error()));
    // Joined into one buffer, the file is held twice for a moment.
    uint64_t size = 0;
    for (std::string_view part : file->parts()) size += part.size();
    if (!allowance.allows(2 * size)) return std::unexpected(pdfTooLarge(2 * size));
    return joined(file->parts());
  } catch (const std::bad_alloc&) {
    return std::unexpected(pdfTooLarge(2 * (contentEstimate(*this) / 4)));
  }
}

std::expected<std::vector<std::string>, Error> pdfParts(const Chart& chart, const pdfFonts& fonts) {
  try {
    memoryAllowance allowance(chart.memoryLimit);
    auto file = buildPDF(chart, allowance, &fonts);
    if (!file) return std::unexpected(std::move(file.error()));
    std::vector<std::string> parts{std::move(file->before)};
    for (std::string& chunk : file->page) parts.push_back(std::move(chunk));
    parts.push_back(std::move(file->after));
    return parts;
  } catch (const std::bad_alloc&) {
    return std::unexpected(pdfTooLarge(2 * (contentEstimate(chart) / 4)));
  }
}

std::expected<void, Error> Chart::SavePDF(std::string_view path) const {
  if (!hasExtension(path, ".pdf")) return std::unexpected(Error("输出文件请使用 .pdf 扩展名。"));
  if (auto allowed = notTheInput(path, source); !allowed) return allowed;
  // A target that can never be written is refused before the work of building the file.
  if (auto writable = checkTarget(path); !writable) return writable;
  // Built before anything is created, so a failure here leaves no trace on disk.
  try {
    memoryAllowance allowance(memoryLimit);
    auto file = buildPDF(*this, allowance);
    if (!file) return std::unexpected(std::move(file.error()));
    const std::vector<std::string_view> parts = file->parts();
    return replaceFile(path, parts);
  } catch (const std::bad_alloc&) {
    return std::unexpected(pdfTooLarge(2 * (contentEstimate(*this) / 4)));
  }
}

}  // namespace heatmap
