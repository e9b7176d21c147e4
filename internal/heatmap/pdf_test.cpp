/*
 * Checks the PDF writer from the inside out: first the text of the page's content stream, then the
 * fixed profile and legend, the compressor, the layout of the whole file and finally saving to
 * disk. Hand-built charts feed the exact comparisons, and larger generated ones feed the
 * structural checks and the saves. Compressed streams are never compared with stored bytes: they
 * are cut out of the file by their own /Length, inflated and compared with the plain content. Save
 * tests work in a temporary directory of their own, and those that change the process's identity,
 * umask or limits do so in a forked child. The validity checks need qpdf and pdftoppm on the
 * search path.
 */
#include "internal/heatmap/pdf.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "internal/heatmap/chart.h"
#include "internal/heatmap/document.h"
#include "internal/heatmap/scale.h"

namespace heatmap {
namespace {

namespace fs = std::filesystem;

// ---- helpers ---------------------------------------------------------------------------

std::string inflateAll(std::string_view compressed) {
  // Zeroed allocator fields make zlib use its own allocation functions, so inflateInit needs no
  // more setup than the input pointer and size that follow.
  z_stream s{};
  EXPECT_EQ(inflateInit(&s), Z_OK);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  s.avail_in = static_cast<uInt>(compressed.size());
  std::string out;
  int code = Z_OK;
  // Z_OK means only that progress was made, so the loop goes on until the stream ends or fails.
  // Input that is cut short ends it too: inflate then returns Z_BUF_ERROR, and the check for
  // Z_STREAM_END reports it.
  while (code == Z_OK) {
    char buffer[65536];
    s.next_out = reinterpret_cast<Bytef*>(buffer);
    s.avail_out = sizeof buffer;
    code = inflate(&s, Z_NO_FLUSH);
    // avail_out is what inflate left unused, so the difference is the number of bytes produced in
    // this round; the last round normally fills only part of the buffer.
    out.append(buffer, sizeof buffer - s.avail_out);
  }
  EXPECT_EQ(code, Z_STREAM_END) << (s.msg ? s.msg : "");
  EXPECT_EQ(s.avail_in, 0u) << "bytes after the end of the zlib stream";
  inflateEnd(&s);
  return out;
}

// A plain SHA-256 (FIPS 180-4), enough to identify a few kilobytes.
std::string sha256(std::string_view data) {
  static constexpr uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
      0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
      0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
      0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
      0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
      0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
      0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::string message(data);
  const uint64_t bits = uint64_t{data.size()} * 8;
  // Padding is one 0x80 byte, zeros up to 56 modulo 64, then the length in bits as eight bytes, so
  // the total is a multiple of 64. An empty text becomes 1 + 55 + 8 = 64 bytes, one block.
  message += '\x80';
  while (message.size() % 64 != 56) message += '\0';
  // The length goes in most significant byte first, as the algorithm requires: the shift runs 56,
  // 48, ... 0, and the cast keeps the low byte each time.
  for (int shift = 56; shift >= 0; shift -= 8) message += static_cast<char>(bits >> shift);
  auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (size_t block = 0; block < message.size(); block += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      // Words are read big-endian whatever the machine's byte order. The uint8_t cast on each byte
      // matters: a negative char would otherwise be sign-extended and set the upper bits of the
      // word.
      w[i] = 0;
      for (int j = 0; j < 4; ++j)
        w[i] = w[i] << 8 | static_cast<uint8_t>(message[block + 4 * i + j]);
    }
    // Stretches the block's 16 words to 64. Each new word depends on words 2, 7, 15 and 16 places
    // back, so they must be filled in ascending order.
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 =
          hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      // The eight variables shift down by one, so they have to be assigned from hh upwards to a;
      // in the other order, values would be overwritten before they are copied.
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    const uint32_t add[8] = {a, b, c, d, e, f, g, hh};
    // The block's result is added to the state it started from, and that sum is the starting state
    // for the next block.
    for (int i = 0; i < 8; ++i) h[i] += add[i];
  }
  std::string hex;
  for (uint32_t v : h) {
    char word[9];
    // The width of 8 keeps leading zeros, without which the digest could be shorter than 64
    // digits. word holds those 8 digits and the terminating NUL.
    std::snprintf(word, sizeof word, "%08x", v);
    hex += word;
  }
  return hex;
}

// Runs a shell command; returns its exit status and standard output.
std::pair<int, std::string> run(const std::string& command) {
  // Error output is merged into the pipe, because the callers print it on failure and
  // expectValidPDF requires it to be empty.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, "popen failed"};
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = pclose(pipe);
  // A command ended by a signal has no exit status and is reported as -1, which no caller takes
  // for success. A program the shell cannot find gives 127.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Passes qpdf's structural check and renders with poppler.
void expectValidPDF(const std::string& path) {
  // Single quotes protect spaces in the path, but a path that itself contains a single quote would
  // break the command.
  auto [check, checkOutput] = run("qpdf --check '" + path + "'");
  EXPECT_EQ(check, 0) << checkOutput;
  // With -singlefile the output is named exactly path + ".png", without a page number, and that is
  // the name whose size is checked below. At 20 dots per inch the 576-point page is only 160
  // pixels wide, which keeps rendering quick.
  auto [render, renderOutput] =
      run("pdftoppm -r 20 -png -singlefile '" + path + "' '" + path + "'");
  EXPECT_EQ(render, 0) << renderOutput;
  EXPECT_TRUE(renderOutput.empty()) << renderOutput;  // poppler reports syntax errors here
  EXPECT_GT(fs::file_size(path + ".png"), 0u);
}

// Returns an empty string when the file cannot be opened, so a missing file shows up as a failed
// comparison in the caller. Binary mode keeps the bytes as they are.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces whatever the file held. The stream is a temporary, so it is flushed and closed before
// the function returns and the next step sees the full content.
void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// operand is a complete text-showing operation, such as "(a) Tj", which reaches the content stream
// unchanged; Text stays empty because the content does not need it. dx and dy become the text
// matrix "dx dy -dy dx", so they carry both direction and size: (3.5, -6.06) is a 7-point font
// turned by -60 degrees.
Label label(std::string operand, Point pos, double dx, double dy) {
  return Label{.Text = "", .operand = std::move(operand), .Pos = pos, .dx = dx, .dy = dy};
}

// Two rows, two columns and a small tree, with coordinates that exercise the rounding: ties
// that are exact in binary (0.125, 40.375) round to even, 1.005 lies below its decimal,
// and a row label turned by 180 degrees carries a tiny positive dy, so -dy prints "-0.00".
Chart tinyChart() {
  Chart c;
  c.Rows = {label("(a) Tj", {300.5, 288}, 8, 0),
            label("(b) Tj", {275.5, 288}, -8, 9.797174393178826e-16)};
  // 300.004999 lies just under a half and must come out as 300.00. The second operand is an array
  // for TJ, with a kerning number between its strings.
  c.Columns = {label("(x) Tj", {290, 300.004999}, 3.5000000000000004, -6.06217782649107),
               label("[(A)80(V)] TJ", {291.5, 310.25}, 3.5000000000000004, -6.06217782649107)};
  // Neighbouring paths share colours on purpose, so that the expected text shows which colour
  // operators are left out: the second red path sets none, and the fourth needs none because the
  // third already set its stroke. 64, 128 and 191 divided by 255 print as 0.251, 0.502 and 0.749.
  c.Paths = {
      {{{10, 20}, {30.125, 20}, {30.125, 40.375}, {10, 40.375}}, {255, 0, 0}, true},
      {{{1.005, -0.001}, {2, -2.5}, {3, 0}}, {255, 0, 0}, true},
      {{{5, 5}, {6, 5}, {6, 6}}, {64, 128, 191}, true},
      {{{100, 100}, {100, 150}, {120, 150}}, {64, 128, 191}, false},  // stroke already set
      {{{1, 2}, {3, 4}}, {0, 0, 0}, false},
  };
  c.Settings.Legend = false;
  return c;
}

constexpr std::string_view tinyContent =
    "1 J 1 j q\n"
    "Q q 14.40 14.40 547.20 547.20 re W n\n"
    "BT\n"
    "/sRGB cs\n"
    "0.000 0.000 0.000 scn\n"
    "/F2 1 Tf 8.00 0.00 -0.00 8.00 300.50 288.00 Tm (a) Tj\n"
    "ET\n"
    "BT\n"
    "/F2 1 Tf -8.00 0.00 -0.00 -8.00 275.50 288.00 Tm (b) Tj\n"
    "ET\n"
    "1.000 0.000 0.000 scn\n"
    "/sRGB CS\n"
    "1.000 0.000 0.000 SCN\n"
    "0.75 w\n"
    "[] 0 d\n"
    "1 J\n"
    "1 j\n"
    "10.00 M\n"
    "10.00 20.00 m\n"
    "30.12 20.00 l\n"
    "30.12 40.38 l\n"
    "10.00 40.38 l\n"
    "h B\n"
    "1.00 -0.00 m\n"
    "2.00 -2.50 l\n"
    "3.00 0.00 l\n"
    "h B\n"
    "0.251 0.502 0.749 scn\n"
    "0.251 0.502 0.749 SCN\n"
    "5.00 5.00 m\n"
    "6.00 5.00 l\n"
    "6.00 6.00 l\n"
    "h B\n"
    "100.00 100.00 m\n"
    "100.00 150.00 l\n"
    "120.00 150.00 l\n"
    "S\n"
    "0.000 0.000 0.000 SCN\n"
    "1.00 2.00 m\n"
    "3.00 4.00 l\n"
    "S\n"
    "BT\n"
    "0.000 0.000 0.000 scn\n"
    "/F2 1 Tf 3.50 -6.06 6.06 3.50 290.00 300.00 Tm (x) Tj\n"
    "ET\n"
    "BT\n"
    "/F2 1 Tf 3.50 -6.06 6.06 3.50 291.50 310.25 Tm [(A)80(V)] TJ\n"
    "ET\n"
    "Q\n";

// A chart shaped like a real one: `rows` sectors of `columns` cells of 28 points each, the
// row and column labels and a tree of open paths.
Chart ringChart(int rows, int columns) {
  Chart c;
  constexpr double pi = 3.141592653589793;
  // The centre (288, 288) is the middle of the 576 by 576 page. Angles grow anticlockwise, because
  // y points up in PDF.
  auto polarPoint = [](double degrees, double radius) {
    return Point{288 + radius * std::cos(degrees * pi / 180),
                 288 + radius * std::sin(degrees * pi / 180)};
  };
  // The rows share 330 degrees, which leaves a 30-degree gap for the column labels. With 48 rows a
  // sector spans 6.875 degrees. rows must not be zero.
  const double span = 330.0 / rows;
  for (int r = 0; r < rows; ++r) {
    // Negative angles make the rows run clockwise from 3 o'clock; the half puts the label in the
    // middle of its sector.
    const double angle = -span * (r + 0.5);
    const Point p = polarPoint(angle, 240);
    c.Rows.push_back(label("(row" + std::to_string(r) + ") Tj", p, 2 * std::cos(angle * pi / 180),
                           2 * std::sin(angle * pi / 180)));
  }
  for (int k = 0; k < columns; ++k) {
    // The sectors cover 0 down to -330 degrees, which is the same direction as +30, so 15 degrees
    // is the middle of the gap.
    c.Columns.push_back(label("(col" + std::to_string(k) + ") Tj", polarPoint(15, 230 - 8 * k),
                              3.5000000000000004, -6.06217782649107));
  }
  for (int k = 0; k < columns; ++k) {
    // Rings are 8 points wide and go inwards from radius 230. Twelve columns end at 230 - 88 - 8 =
    // 134, still outside the tree, which starts at radius 100.
    const double outer = 230 - 8.0 * k, inner = outer - 8;
    for (int r = 0; r < rows; ++r) {
      const double a0 = -span * r, a1 = -span * (r + 1);
      // The casts wrap modulo 256, so large row numbers reuse colours: row 48 gives 336 - 256 =
      // 80. Neighbouring cells in a ring still differ, so the colour changes from cell to cell.
      Path cell{.Points = {},
                .Color = {static_cast<uint8_t>(r * 7), static_cast<uint8_t>(k * 20), 255},
                .Closed = true};
      // The outline goes outwards along one side, along the outer arc, back inwards and along the
      // inner arc, with 4 + 10 + 4 + 10 = 28 points. The end of each run is also the start of the
      // next, so corners appear twice.
      for (int i = 0; i < 4; ++i)
        cell.Points.push_back(polarPoint(a0, inner + (outer - inner) * i / 3));
      for (int i = 0; i < 10; ++i) cell.Points.push_back(polarPoint(a0 + (a1 - a0) * i / 9, outer));
      for (int i = 0; i < 4; ++i)
        cell.Points.push_back(polarPoint(a1, outer - (outer - inner) * i / 3));
      for (int i = 0; i < 10; ++i) cell.Points.push_back(polarPoint(a1 + (a0 - a1) * i / 9, inner));
      c.Paths.push_back(std::move(cell));
    }
  }
  // Joins each row to the next one, which gives rows - 1 open paths of three points. Red
  // alternates between 0 and 200, so the stroke colour changes with every path.
  for (int r = 0; r + 1 < rows; ++r) {
    c.Paths.push_back({{polarPoint(-span * (r + 0.5), 100), polarPoint(-span * (r + 0.5), 90),
                        polarPoint(-span * (r + 1.5), 90)},
                       {static_cast<uint8_t>(r % 2 * 200), 80, 40},
                       false});
  }
  return c;
}

// The stream bytes of object `number`, located through the file's own /Length.
std::string_view streamOf(std::string_view file, int number) {
  std::string opening = std::to_string(number);  // GCC 12 warns falsely on "\n" + string
  // The line feed in front keeps a short number from matching the end of a longer one: without it,
  // a search for object 1 could stop at "11 0 obj".
  opening.insert(0, 1, '\n');
  opening += " 0 obj\n";
  const size_t start = file.find(opening);
  // Both searches start at the object's opening, so they find its own dictionary and not an
  // earlier one. The 8 and 10 skip the texts searched for, "/Length " and ">>\nstream\n".
  const size_t length = file.find("/Length ", start) + 8;
  const size_t data = file.find(">>\nstream\n", start) + 10;
  // stoul stops at the first character that is not a digit, so 20 characters are enough to hold
  // the number. The result is a view into `file`, and `file` has to outlive it.
  return file.substr(data, std::stoul(std::string(file.substr(length, 20))));
}

// ---- content stream --------------------------------------------------------------------

TEST(Content, TinyChartByteForByte) { EXPECT_EQ(tinyChart().content(), tinyContent); }

TEST(Content, LegendClosesTheStreamWhenOn) {
  Chart c = tinyChart();
  c.Settings.Legend = true;
  const std::string s = c.content();
  // The legend begins with its own "Q", which closes the group that the dropped last line would
  // have closed; keeping both would leave one Q too many.
  const std::string_view without = tinyContent.substr(0, tinyContent.size() - 2);  // less "Q\n"
  EXPECT_EQ(s, std::string(without) + std::string(legendStream()));
  EXPECT_TRUE(s.ends_with("Q q\nQ q\nQ\n"));
}

// Every coordinate goes through the writer's number formatting; printf's "%.2f" is the
// correctly rounded reference. Values sit on and beside the halves where a fast path would
// go wrong, and span the magnitudes a page can carry.
TEST(Content, NumbersMatchCorrectlyRoundedPrintf) {
  // Covers signed zero, exact ties (0.125 prints 0.12, -0.375 prints -0.38), values too small to
  // show but with a sign to keep (-1e-300 prints -0.00), a carry through all digits
  // (287.99999999999994 prints 288.00) and 1e21, which does not fit a 64-bit integer.
  std::vector<double> values = {
      0.0,         -0.0,   0.005,   -0.005, 0.015,       2.675,
      1.005,       1e-300, -1e-300, 99.995, 1234567.125, 5e6 + 0.005,
      1e9 + 0.125, -1e12,  1e21,    0.125,  -0.375,      287.99999999999994};
  // The fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> page(-600, 600);
  for (int i = 0; i < 20000; ++i) values.push_back(page(random));
  // Steps through halves from -599.995 to just under 600. A step of 7 varies the last digits while
  // keeping the list short. Each half comes with the next double on either side, which must round
  // away from the half.
  for (int i = -60000; i < 60000; i += 7) {
    const double half = (i + 0.5) / 100;  // the decimal half itself and its binary neighbours
    values.push_back(half);
    values.push_back(std::nextafter(half, 1e9));
    values.push_back(std::nextafter(half, -1e9));
  }
  Chart c;
  c.Settings.Legend = false;
  Path path{.Points = {}, .Color = {1, 2, 3}, .Closed = false};
  // Values are taken two at a time as X and Y. An odd one at the end is left out: 18 + 20000 + 3 *
  // 17143 = 71447 values make 35723 points.
  for (size_t i = 0; i + 1 < values.size(); i += 2)
    path.Points.push_back({values[i], values[i + 1]});
  c.Paths.push_back(path);
  const std::string s = c.content();

  std::string want;
  char line[1024];
  for (size_t i = 0; i < path.Points.size(); ++i) {
    std::snprintf(line, sizeof line, "%.2f %.2f %s\n", path.Points[i].X, path.Points[i].Y,
                  i == 0 ? "m" : "l");
    want += line;
  }
  // The mitre limit is the last setting written before the first path, so the points begin right
  // behind its 8 characters. Only as many bytes as `want` holds are compared; the closing
  // operators are covered by the tiny chart.
  const size_t begin = s.find("10.00 M\n") + 8;
  ASSERT_EQ(s.substr(begin, want.size()), want);
}

// ---- fixed data ------------------------------------------------------------------------

TEST(FixedData, ProfileIsTheStandardSRGB) {
  const std::string_view p = srgbProfile();
  // The size is asserted, not just expected, because the next line cuts at offset 36 and would
  // throw on a shorter profile. "acsp" is the signature that ICC profiles carry there.
  ASSERT_EQ(p.size(), 3144u);
  EXPECT_EQ(p.substr(36, 4), "acsp");
  EXPECT_EQ(sha256(p), "2b3aa1645779a9e634744faf9b01e9102b0c9b88fd6deced7934df86b949af7e");
}

TEST(FixedData, Sha256OfKnownTexts) {  // the checker itself, against published digests
  EXPECT_EQ(sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // At 56 bytes this is the shortest length whose padding spills over: the 0x80 byte is the 57th,
  // so the zeros run to 120 and the text takes two blocks. That also covers passing the state from
  // one block to the next.
  EXPECT_EQ(sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(FixedData, Legend) {
  const std::string_view legend = legendStream();
  EXPECT_EQ(legend.size(), 6931u);
  EXPECT_TRUE(
      legend.starts_with("Q q\nBT\n/sRGB cs\n0.000 0.000 0.000 scn\n"
                         "/F3 1 Tf 10.00 0.00 0.00 10.00 275.21 317.15 Tm (Exp) Tj\nET\n"
                         "BT\n/F2 1 Tf 10.00 0.00 0.00 10.00 289.39 250.07 Tm (-4) Tj\nET\n"));
  // Bars 1 to 11 show the red of the upper cap; bar 12 brings the first change, bar 13 the next.
  EXPECT_NE(legend.find("10.00 M\n"
                        "275.21 309.49 11.34 1.99 re\n B\n"
                        "275.21 308.91 11.34 0.58 re\n B\n"),
            std::string_view::npos);
  // The lower edge drops by about 0.575 a bar: 308.91 for bar 1, 303.16 for bar 11, 302.58 for bar
  // 12 and 302.01 for bar 13. Colours are written only where they change, always for fill and
  // stroke together.
  EXPECT_NE(legend.find("275.21 303.16 11.34 0.58 re\n B\n"
                        "1.000 0.031 0.008 scn\n1.000 0.031 0.008 SCN\n"
                        "275.21 302.58 11.34 0.58 re\n B\n"
                        "1.000 0.133 0.055 scn\n1.000 0.133 0.055 SCN\n"
                        "275.21 302.01 11.34 0.58 re\n B\n"),
            std::string_view::npos);
  // The lower cap ends where the last bar starts, 251.67 + 1.99 = 253.66. White ticks follow the
  // bars because later drawing covers earlier drawing. They reach 2.27 points inwards from either
  // edge, the right one being 275.21 + 11.34 = 286.55.
  EXPECT_NE(legend.find("275.21 253.66 11.34 0.58 re\n B\n"
                        "275.21 251.67 11.34 1.99 re\n B\n"
                        "1.000 1.000 1.000 SCN\n"
                        "275.21 253.66 m 277.48 253.66 l  S\n"),
            std::string_view::npos);
  EXPECT_TRUE(legend.ends_with("286.55 309.49 m 284.28 309.49 l  S\nQ q\nQ q\nQ\n"));
  size_t fills = 0, strokes = 0;
  // The operators differ only in case, scn for fill and SCN for stroke, so each needs a count of
  // its own. Stepping `at` past the start of a match keeps find from returning it again.
  for (size_t at = 0; (at = legend.find(" scn\n", at)) != std::string_view::npos; ++at) ++fills;
  for (size_t at = 0; (at = legend.find(" SCN\n", at)) != std::string_view::npos; ++at) ++strokes;
  EXPECT_EQ(fills, 2u + 68);    // title black, bar red, then the bar's changes
  EXPECT_EQ(strokes, 2u + 68);  // bar red, ticks white
}

// ---- compression -----------------------------------------------------------------------

TEST(Compress, RoundTripsAcrossPieceBoundaries) {
  std::mt19937 random(3);
  std::string text;
  // Repetitive like a content stream, long enough for several pieces and an odd tail.
  while (text.size() < 3 * (1u << 20) + 12345) {
    text += std::to_string(random() % 100000) + " " + std::to_string(random() % 1000) + " l\n";
  }
  // Noise makes the compressor fall back to stored blocks, which end on a byte boundary.
  std::string noise(1536 * 1024 + 7, '\0');
  // Random bytes hardly compress. The odd length, 1536 KiB and 7 bytes, leaves a short tail after
  // whole multiples of 512 KiB.
  for (char& c : noise) c = static_cast<char>(random());
  // Noise between two stretches of text makes the output change from compressed to stored blocks
  // and back within one stream.
  const std::string mixed = text.substr(0, 700000) + noise + text.substr(0, 900000);
  for (std::string_view input :
       {std::string_view(), std::string_view("Q\n"), std::string_view(text).substr(0, 1u << 19),
        std::string_view(text), std::string_view(noise), std::string_view(mixed)}) {
    SCOPED_TRACE(input.size());
    auto z = compressPDF(input);
    ASSERT_TRUE(z.has_value());
    // 0x78 stands for deflate with a 32 KiB window. The two header bytes, read as one big-endian
    // number, must be a multiple of 31; 0x78 0x9C, for example, is 30876 = 31 * 996.
    EXPECT_EQ(static_cast<uint8_t>((*z)[0]), 0x78);
    EXPECT_EQ((static_cast<uint8_t>((*z)[0]) * 256 + static_cast<uint8_t>((*z)[1])) % 31, 0);
    EXPECT_EQ(static_cast<uint8_t>((*z)[1]) & 0x20, 0);  // no preset dictionary
    EXPECT_EQ(inflateAll(*z), input);
    // A second run may spread its work over the threads differently, and none of that may show in
    // the output.
    EXPECT_EQ(*compressPDF(input), *z) << "same bytes every time";
  }
  // Size limits catch a stream that inflates correctly but is poorly compressed: text must shrink
  // to under half, and noise may grow by less than one per cent.
  EXPECT_LT(compressPDF(text)->size(), text.size() / 2);
  EXPECT_LT(compressPDF(noise)->size(), noise.size() + noise.size() / 100);
}

// A process that may not start threads (a limit on processes, for one) still compresses,
// into the same bytes, whether no worker starts or only some do.
TEST(Compress, WorksOnTheCallingThreadWhenThreadsAreRefused) {
  std::string text;
  // i gets to roughly 212,000 before the text is long enough, so i * 7919 stays near 1.7 thousand
  // million and fits an int. A text much longer than this needs a wider type.
  for (int i = 0; text.size() < 5 * (1u << 19) + 99; ++i) text += std::to_string(i * 7919) + " l\n";
  const auto normal = compressPDF(text);
  ASSERT_TRUE(normal.has_value());

  // workerStarter is a plain function pointer, and only a lambda without captures converts to one.
  // The counters are therefore static, and each pass has to reset them. They have no lock, so the
  // starter must not be called from several threads at once.
  static int started = 0, allowed = 0;
  auto refusing = [](std::function<void()> work) {
    if (started >= allowed) {
      // The same kind of error that the std::jthread constructor throws when the system has no
      // thread to give.
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    ++started;
    return std::jthread(std::move(work));
  };
  for (int limit : {0, 1, 2}) {
    SCOPED_TRACE(limit);
    started = 0;
    allowed = limit;
    const auto refused = compressPDF(text, refusing);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, *normal);
    // One core starts no worker at all; more cores ask for every one of them.
    if (std::thread::hardware_concurrency() >= 3) {
      // With fewer cores the compressor may ask for fewer workers than the limit allows, so the
      // count says nothing there. hardware_concurrency may also return 0 when it cannot tell, and
      // the check is skipped then too.
      EXPECT_EQ(started, limit);
    }
  }
}

// ---- file layout -----------------------------------------------------------------------

TEST(File, TinyChartOutsideTheStreams) {
  const Chart c = tinyChart();
  auto file = c.pdf();
  ASSERT_TRUE(file.has_value());
  // The compressed bytes come from the file itself, because they may differ between zlib builds.
  // The two inflate checks below prove their content before they are pasted into the expected
  // text.
  const std::string_view page = streamOf(*file, 8), profile = streamOf(*file, 6);
  EXPECT_EQ(inflateAll(page), tinyContent);
  EXPECT_EQ(inflateAll(profile), srgbProfile());

  // Everything but the compressed bytes, written out by hand; offsets of the objects after
  // the content stream move with its length.
  std::string want =
      "%PDF-1.4\n%\x81\xe2\x81\xe3\x81\xcf\x81\xd3\\r\n"
      "1 0 obj\n<<\n/Title (Circular heatmap)\n/Producer (SpindrelGUI)\n>>\nendobj\n"
      "2 0 obj\n<< /Type /Catalog /Pages 3 0 R >>\nendobj\n"
      "7 0 obj\n<< /Type /Page /Parent 3 0 R /Contents 8 0 R /Resources 4 0 R >>\nendobj\n"
      "8 0 obj\n<<\n/Length " +
      std::to_string(page.size()) + " /Filter /FlateDecode\n>>\nstream\n" + std::string(page) +
      "endstream\nendobj\n"
      "3 0 obj\n<< /Type /Pages /Kids [ 7 0 R ] /Count 1 /MediaBox [0 0 576 576] >>\nendobj\n"
      "4 0 obj\n<<\n/ProcSet [/PDF /Text]\n/Font <</F2 10 0 R /F3 11 0 R >>\n/ExtGState << >>\n"
      "/ColorSpace << /sRGB 5 0 R >>\n>>\nendobj\n"
      "5 0 obj\n[/ICCBased 6 0 R]\nendobj\n"
      "6 0 obj\n<< /Alternate /DeviceRGB /N 3 /Length " +
      std::to_string(profile.size()) + " /Filter /FlateDecode >>\nstream\n" + std::string(profile) +
      "endstream\nendobj\n"
      "9 0 obj\n<<\n/Type /Encoding /BaseEncoding /WinAnsiEncoding\n/Differences [ 45/minus ]\n"
      ">>\nendobj\n"
      "10 0 obj\n<< /Type /Font /Subtype /Type1 /Name /F2 /BaseFont /Helvetica\n"
      "/Encoding 9 0 R >>\nendobj\n"
      "11 0 obj\n<< /Type /Font /Subtype /Type1 /Name /F3 /BaseFont /Helvetica-Bold\n"
      "/Encoding 9 0 R >>\nendobj\n";
  // The table starts right after the last object, so the length of the text so far is the offset
  // that startxref has to give.
  const size_t xref = want.size();
  // Object 8 starts at 221. Its fixed text before the data is 51 bytes, to which come the digits
  // of the length and the data, and "endstream\nendobj\n" adds 17. The later offsets add the size
  // of each object in turn, 83 bytes for object 3, for example.
  const size_t after = 221 + 51 + page.size() + std::to_string(page.size()).size() + 17;
  const size_t object3 = after, object4 = object3 + 83, object5 = object4 + 123,
               object6 = object5 + 33;
  const size_t object9 = object6 + 78 + std::to_string(profile.size()).size() + profile.size() + 17;
  const size_t object10 = object9 + 94, object11 = object10 + 97;
  want += "xref\n0 12\n0000000000 65535 f \n";
  // Listed by object number, not by place in the file: 7 and 8 stand at 141 and 221, before object
  // 3. The 21 for object 1 is the header: 9 bytes for the version line, then a percent sign, 8
  // high bytes, a backslash, the letter r and LF.
  for (size_t offset : {size_t{21}, size_t{92}, object3, object4, object5, object6, size_t{141},
                        size_t{221}, object9, object10, object11}) {
    char line[32];
    // An entry must be exactly 20 bytes, since readers find object n by multiplying. The blank
    // before the line feed makes up the two-byte line end that the format asks for.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    want += line;
  }
  want += "trailer\n<< /Size 12 /Info 1 0 R /Root 2 0 R >>\nstartxref\n" + std::to_string(xref) +
          "\n%%EOF\n";
  EXPECT_EQ(*file, want);
}

// For a chart of realistic size: every offset in the table opens its object, the objects
// come in the fixed order, and /Length counts exactly the bytes up to "endstream".
TEST(File, LargeChartStructure) {
  Chart c = ringChart(300, 12);
  auto file = c.pdf();
  ASSERT_TRUE(file.has_value());
  const std::string_view f = *file;
  // Searches from the end, so that bytes inside a compressed stream cannot be taken for the
  // keyword.
  const size_t xref = std::stoul(std::string(f.substr(f.rfind("startxref\n") + 10)));
  ASSERT_EQ(f.substr(xref, 5), "xref\n");
  size_t previous = 0;
  std::array<size_t, 12> offsets{};
  for (int number = 1; number <= 11; ++number) {
    // Skips the 10 bytes of "xref\n0 12\n" and the 20 of the entry for object 0, then 20 for each
    // earlier object. Object 3's entry is thus 70 bytes into the table.
    const std::string_view line = f.substr(xref + 10 + 20 + 20 * (number - 1), 20);
    ASSERT_EQ(line.substr(10), " 00000 n \n");
    offsets[number] = std::stoul(std::string(line.substr(0, 10)));
    // The 7 is the length of " 0 obj\n", which follows the digits of the number.
    EXPECT_EQ(f.substr(offsets[number], std::to_string(number).size() + 7),
              std::to_string(number) + " 0 obj\n");
  }
  for (int number : {1, 2, 7, 8, 3, 4, 5, 6, 9, 10, 11}) {
    EXPECT_GT(offsets[number], previous) << number;
    previous = offsets[number];
  }
  EXPECT_EQ(offsets[1], 21u);
  for (int number : {8, 6}) {
    const std::string_view bytes = streamOf(f, number);
    // The subtraction gives the offset where the stream ends. It is valid because streamOf returns
    // a view into the same buffer as `f`.
    EXPECT_EQ(f.substr(bytes.data() + bytes.size() - f.data(), 17), "endstream\nendobj\n");
  }
  EXPECT_EQ(inflateAll(streamOf(f, 8)), c.content());
  EXPECT_TRUE(f.ends_with("\n%%EOF\n"));
}

// ---- saving ----------------------------------------------------------------------------

class Save : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "pdf-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and `dir` may
    // take the name only afterwards. Each test gets a fresh directory.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    // Leftovers have to be counted before the directory goes. Restoring the owner's rights comes
    // next, because DirectoryNotWritable takes away write permission and remove_all could not
    // delete the entries without it.
    EXPECT_EQ(leftovers(), 0) << "temporary files left in " << dir;
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
  }
  int leftovers() const {
    int n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      // This pattern has to follow the names the writer gives its temporary files. If they changed
      // there and not here, the count would stay 0 and the check would pass whatever was left
      // behind.
      if (name.starts_with(".rondel-") && name.ends_with(".tmp")) ++n;
    }
    return n;
  }
  std::string path(std::string_view name) const { return dir + "/" + std::string(name); }

  std::string dir;
};

TEST_F(Save, RefusesOtherExtensions) {
  const Chart c = tinyChart();
  // The extension must come last: a trailing blank spoils it, and a backslash is an ordinary
  // character in a name here, not a separator.
  for (std::string_view name : {"out", "out.pdf.bak", "out.pdf ", "folder.pdf\\out", "out.pd"}) {
    SCOPED_TRACE(name);
    auto r = c.SavePDF(path(name));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message, "输出文件请使用 .pdf 扩展名。");
    EXPECT_FALSE(fs::exists(path(name)));
  }
  for (std::string_view name : {"out.PDF", "out.Pdf", ".pdf", "a.b/../out.pdf"}) {
    SCOPED_TRACE(name);
    // The kernel resolves "a.b/.." only if a.b exists. The dot in the folder's name must not be
    // mistaken for the start of the extension.
    if (name.starts_with("a.b")) fs::create_directory(path("a.b"));
    ASSERT_TRUE(c.SavePDF(path(name)).has_value());
    EXPECT_EQ(readFile(path(name)), *c.pdf());
  }
}

TEST_F(Save, WritesAValidFileAndReplacesAnotherOne) {
  Chart c = ringChart(48, 8);
  const std::string out = path("chart.pdf");
  writeFile(out, "an older file");
  ASSERT_TRUE(c.SavePDF(out).has_value());
  EXPECT_EQ(readFile(out), *c.pdf());
  expectValidPDF(out);
  c.Settings.Legend = false;
  ASSERT_TRUE(c.SavePDF(out).has_value());
  expectValidPDF(out);
  const Chart tiny = tinyChart();
  ASSERT_TRUE(tiny.SavePDF(path("tiny.pdf")).has_value());
  expectValidPDF(path("tiny.pdf"));
}

// A chart from the real reader and layout, with and without its tree and legend.
TEST_F(Save, LaidOutChartIsAValidFile) {
  std::string csv = "gene,s0,s1,s2,s3,s4,s5\n";
  for (int r = 0; r < 60; ++r) {
    csv += 'G';
    csv += std::to_string(r);
    for (int k = 0; k < 6; ++k) {
      csv += ',';
      // The factor r % 7 makes every seventh row zero throughout, so the reader and the layout
      // also meet rows without any variation.
      csv += std::to_string(std::sin(r * 0.7 + k * k) * (r % 7));
    }
    csv += '\n';
  }
  auto document = Parse(csv);
  ASSERT_TRUE(document.has_value()) << document.error().Message;
  // One pass with the defaults and one with the gap closed, small labels and neither tree nor
  // legend. The start of the content is the same for both.
  for (const Settings& settings :
       {Settings{}, Settings{.Gap = 0, .LabelSize = 3, .Tree = false, .Legend = false}}) {
    auto chart = (*document)->Layout(settings);
    ASSERT_TRUE(chart.has_value()) << chart.error().Message;
    const std::string content = (*chart)->content();
    EXPECT_TRUE(
        content.starts_with("1 J 1 j q\nQ q 14.40 14.40 547.20 547.20 re W n\n"
                            "BT\n/sRGB cs\n0.000 0.000 0.000 scn\n/F2 1 Tf "));
    const std::string out = path(settings.Legend ? "full.pdf" : "bare.pdf");
    ASSERT_TRUE((*chart)->SavePDF(out).has_value());
    expectValidPDF(out);
  }
}

// Every scale, with and without limits, with a title of the user's, missing cells shown and a
// group track, makes a valid file whose legend says what the chart shows.
TEST_F(Save, EveryScaleAndExtraMakesAValidFile) {
  std::string csv = "gene,s0,s1,s2,s3,s4\n";
  for (int r = 0; r < 40; ++r) {
    csv += "G" + std::to_string(r);
    for (int k = 0; k < 5; ++k) {
      // Scatters missing cells over the table: row 0 column 0 gives 0 and row 3 column 1 gives 22,
      // both multiples of 11.
      csv += (r * 7 + k) % 11 == 0 ? std::string(",NA") : "," + std::to_string(std::cos(r * k + r));
    }
    csv += '\n';
  }
  auto document = Parse(csv);
  ASSERT_TRUE(document.has_value()) << document.error().Message;
  for (int palette = 0; palette < paletteCount; ++palette) {
    Settings s;
    s.Scale = Palette(palette);
    // Odd palettes get a limit of the user's and even ones 0, which leaves the range to the scale.
    // The lowest tick expected below follows from this: -2.5 with the limit, otherwise -4 for
    // palette 0 and -3 for the others.
    s.Limit = palette % 2 == 0 ? 0 : 2.5f;
    s.LegendTitle = "log2(FC)";
    s.ShowMissing = true;
    s.Groups = 5;
    s.GroupRing = true;
    SCOPED_TRACE(palette);
    auto chart = (*document)->Layout(s);
    ASSERT_TRUE(chart.has_value()) << chart.error().Message;
    const std::string content = (*chart)->content();
    // Parentheses delimit strings in PDF, so the ones in the title must arrive with backslashes.
    EXPECT_NE(content.find("Tm (log2\\(FC\\)) Tj\nET\n"), std::string::npos);
    const char* lowest = palette == 0       ? "Tm (-4) Tj"
                         : palette % 2 == 0 ? "Tm (-3) Tj"
                                            : "Tm (-2.5) Tj";
    EXPECT_NE(content.find(lowest), std::string::npos) << "the lowest tick";
    // The swatch has the left edge and width of the colour bar and sits below it: its top is at
    // 236.50 + 7.00 = 243.50, and the bar ends at 251.67.
    EXPECT_NE(content.find("0.745 0.745 0.745 scn\n0.745 0.745 0.745 SCN\n275.21 236.50 11.34 7.00 "
                           "re\n B\nBT\n0.000 0.000 0.000 scn\n"),
              std::string::npos)
        << "the missing swatch";
    EXPECT_NE(content.find("(NA) Tj"), std::string::npos);
    EXPECT_TRUE(content.ends_with("Q q\nQ q\nQ\n"));
    const std::string out = path("scale" + std::to_string(palette) + ".pdf");
    ASSERT_TRUE((*chart)->SavePDF(out).has_value());
    expectValidPDF(out);
  }
}

// Row names at another size reach the page through their labels alone: each name's text
// matrix, as qpdf reads the stream back, scales Helvetica to 8 points at the label's place.
TEST_F(Save, RowNamesAtEightPointsCarryTheirSizeOntoThePage) {
  std::string csv = "gene,a,b,c\n";
  for (int r = 0; r < 24; ++r) {
    // Adding 10 keeps the last part at two digits, 10 to 33, so all names are 15 characters long.
    csv += "ENSG000001415" + std::to_string(10 + r);
    for (int k = 0; k < 3; ++k) csv += ',' + std::to_string((r * 7 + k * 5) % 11);
    csv += '\n';
  }
  auto document = Parse(csv);
  ASSERT_TRUE(document.has_value()) << document.error().Message;
  ASSERT_FALSE((*document)->Layout(Settings{}).has_value());  // too long at 16 pt
  auto chart = (*document)->Layout(Settings{.RowLabelSize = 8});
  ASSERT_TRUE(chart.has_value()) << chart.error().Message;
  const std::string out = path("eight.pdf");
  ASSERT_TRUE((*chart)->SavePDF(out).has_value());
  expectValidPDF(out);

  // Object 8 is the page's content stream, and qpdf prints it decompressed. The numbers checked
  // are therefore those a reader of the saved file gets.
  auto [status, content] = run("qpdf --show-object=8 --filtered-stream-data '" + out + "'");
  ASSERT_EQ(status, 0) << content;
  ASSERT_EQ((*chart)->Rows.size(), 24u);
  for (const Label& label : (*chart)->Rows) {
    SCOPED_TRACE(label.Text);
    const size_t shown = content.find(" Tm (" + label.Text + ") Tj\nET\n");
    ASSERT_NE(shown, std::string::npos);
    // Searches backwards from the name to the font operator in front of it, which belongs to the
    // same label.
    const size_t begin = content.rfind("/F2 1 Tf ", shown);
    ASSERT_NE(begin, std::string::npos);
    double m[6];
    ASSERT_EQ(std::sscanf(content.c_str() + begin, "/F2 1 Tf %lf %lf %lf %lf %lf %lf Tm", &m[0],
                          &m[1], &m[2], &m[3], &m[4], &m[5]),
              6);
    // The length of the matrix's first row is the font size. Both numbers are rounded to two
    // decimals, so each is off by at most 0.005 and the length by about 0.007, within the 0.01
    // allowed.
    EXPECT_NEAR(std::hypot(m[0], m[1]), 8, 0.01);
    // Exact comparison works because both numbers were printed from the same value and read back
    // from the same digits; a zero compares equal whatever its sign.
    EXPECT_EQ(m[0], m[3]);
    EXPECT_EQ(m[1], -m[2]);
    // 0.005 is half a unit of the last printed decimal, the most that rounding can move a
    // coordinate.
    EXPECT_NEAR(m[4], label.Pos.X, 0.005);
    EXPECT_NEAR(m[5], label.Pos.Y, 0.005);
  }
}

TEST_F(Save, SavesIntoTheCurrentDirectoryWhenThePathHasNone) {
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  auto r = tinyChart().SavePDF("here.pdf");
  // The current directory belongs to the whole process. It is put back before the assertion, which
  // could leave the function early and would then pass the change on to the later tests.
  fs::current_path(before);
  ASSERT_TRUE(r.has_value()) << r.error().Message;
  EXPECT_TRUE(fs::exists(path("here.pdf")));
}

// The input is recognised however its path is spelled, but only when the output exists.
TEST_F(Save, NeverOverwritesTheInput) {
  Chart c = tinyChart();
  c.source = path("data.pdf");  // a source with a .pdf name, so that it can be a target
  writeFile(c.source, "input");
  fs::create_symlink(c.source, path("link.pdf"));
  fs::create_directory(path("sub"));
  // A comparison of path texts would miss all but the first of these. The folder `sub` has to
  // exist for the last one to resolve.
  for (const std::string& target :
       {c.source, path("link.pdf"), dir + "/./data.pdf", dir + "/sub/../data.pdf"}) {
    SCOPED_TRACE(target);
    auto r = c.SavePDF(target);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message, "输出文件不能覆盖输入文件。");
  }
  EXPECT_EQ(readFile(c.source), "input");

  // A hard link is the same file too.
  fs::create_hard_link(c.source, path("hard.pdf"));
  EXPECT_FALSE(c.SavePDF(path("hard.pdf")).has_value());

  EXPECT_TRUE(c.SavePDF(path("other.pdf")).has_value());  // a new file is fine

  // Its source is empty, so even the name refused above is accepted, and the file is replaced.
  Chart memory = tinyChart();  // parsed from memory: nothing to protect
  ASSERT_TRUE(memory.SavePDF(path("data.pdf")).has_value());
  EXPECT_EQ(readFile(path("data.pdf")), *memory.pdf());

  Chart gone = tinyChart();
  gone.source = path("vanished.csv");
  // other.pdf exists since the save above, so the writer has to compare it with the input, and the
  // input's absence becomes the error.
  auto r = gone.SavePDF(path("other.pdf"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message, "stat " + gone.source + ": No such file or directory");
}

// Every message names the path the user gave, with the system's own reason.
TEST_F(Save, FailuresPassTheSystemsTextAndLeaveNothingBehind) {
  const Chart c = tinyChart();
  auto r = c.SavePDF(path("missing/out.pdf"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message, "open " + dir + "/missing/out.pdf: No such file or directory");

  fs::create_directory(path("taken.pdf"));
  // A chart whose file would be refused as too large shows that the folder is refused first,
  // before the file is built.
  Chart large = ringChart(48, 8);
  large.memoryLimit = 1;
  // Proves that the limit alone does refuse this chart; otherwise the folder message below would
  // say nothing about the order of the checks.
  ASSERT_FALSE(large.SavePDF(path("large.pdf")));
  r = large.SavePDF(path("taken.pdf"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message, "open " + dir + "/taken.pdf: Is a directory");
  r = c.SavePDF(path("taken.pdf"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message, "open " + dir + "/taken.pdf: Is a directory");
  EXPECT_TRUE(fs::is_empty(path("taken.pdf")));

  writeFile(path("plain"), "x");
  // A regular file in the middle of the path already fails when the target is looked up, so the
  // message starts with "stat". A missing folder gets past that step and fails at "open".
  r = c.SavePDF(path("plain/out.pdf"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message, "stat " + path("plain/out.pdf") + ": Not a directory");
}

// Runs `save` in a child process (so that identity and limits changed there stay there) and
// returns the error text it reports, or "ok".
template <typename F>
std::string inChild(F save) {
  // The text comes back through a pipe. Checks inside `save` must be returned as text, since a
  // failed EXPECT in the child would never reach the parent's results.
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string result = save();
    (void)!write(fds[1], result.data(), result.size());
    // _exit ends the child without running destructors, exit handlers or the rest of the test
    // program, so it neither removes the fixture's directory nor prints buffered output a second
    // time.
    _exit(0);
  }
  // The parent has to close its copy of the writing end, or read would never see the end of the
  // data and the loop would hang.
  close(fds[1]);
  std::string result;
  char buffer[1024];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) result.append(buffer, n);
  close(fds[0]);
  int status = 0;
  // Reaps the child. Its status is not needed: a child that died before reporting leaves the text
  // empty, which the callers' comparisons reject.
  waitpid(pid, &status, 0);
  return result;
}

// Replacing a file keeps its permission bits whatever the umask (and, for root, its owner and
// group); a new file gets 0666 less the umask. Run in a child so that the umask stays there.
TEST_F(Save, ReplacingKeepsTheOldFilesModeAndOwner) {
  const Chart c = tinyChart();
  const passwd* nobody = getpwnam("nobody");
  // Only root may give a file to another user, so the owner check is left out for others.
  const bool giveAway = geteuid() == 0 && nobody != nullptr;
  const std::string result = inChild([&]() -> std::string {
    umask(027);
    std::string failures;
    auto modeOf = [](const std::string& name) {
      struct stat status {};
      // A failed stat yields 07777, which is none of the modes tried, so it counts as a mismatch.
      return ::stat(name.c_str(), &status) == 0 ? status.st_mode & 07777 : 07777u;
    };
    // Under umask 027 a file simply created anew would lose bits: 0664 would become 0640 and 0606
    // would become 0600. 0444 shows that a read-only file is replaced as well.
    for (const mode_t mode : {0664, 0600, 0444, 0755, 0606}) {
      const std::string target = path("old" + std::to_string(mode) + ".pdf");
      writeFile(target, "old");
      ::chmod(target.c_str(), mode);
      if (!c.SavePDF(target)) return "save failed";
      if (readFile(target) != *c.pdf()) failures += "content ";
      if (modeOf(target) != mode) {
        char octal[16];
        std::snprintf(octal, sizeof octal, "%o->%o ", unsigned(mode), unsigned(modeOf(target)));
        failures += octal;
      }
    }
    if (!c.SavePDF(path("new.pdf"))) return "save failed";
    // 0666 without the bits of 027 is 0640.
    if (modeOf(path("new.pdf")) != 0640) failures += "new ";
    if (giveAway) {
      writeFile(path("theirs.pdf"), "old");
      if (::chown(path("theirs.pdf").c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return "chown";
      if (!c.SavePDF(path("theirs.pdf"))) return "save failed";
      struct stat status {};
      ::stat(path("theirs.pdf").c_str(), &status);
      if (status.st_uid != nobody->pw_uid || status.st_gid != nobody->pw_gid) failures += "owner ";
    }
    return failures.empty() ? "ok" : failures;
  });
  EXPECT_EQ(result, "ok");
}

TEST_F(Save, DirectoryNotWritable) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() == 0 && nobody == nullptr) GTEST_SKIP() << "running as root without a nobody user";
  // The file must be written before the directory loses its write permission.
  writeFile(path("old.pdf"), "old");
  // Others keep the right to search the directory, so that the ordinary user can still reach
  // old.pdf. The file itself is opened to everyone in the next call, which leaves the directory as
  // the only reason for a refusal.
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_exec |
                           fs::perms::others_exec);
  fs::permissions(path("old.pdf"), fs::perms::all);
  const Chart c = tinyChart();
  const std::string result = inChild([&]() -> std::string {
    // Root passes every permission check, so the save runs as an ordinary user.
    if (geteuid() == 0 && (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)) {
      return "could not drop privileges";
    }
    auto r = c.SavePDF(path("old.pdf"));
    return r ? "ok" : r.error().Message;
  });
  EXPECT_EQ(result, "open " + dir + "/old.pdf: Permission denied");
  EXPECT_EQ(readFile(path("old.pdf")), "old");
}

// A write that fails part way, as on a full disk: the file-size limit makes the kernel refuse
// the write after the first kilobyte.
TEST_F(Save, WriteFailureKeepsTheOldFile) {
  writeFile(path("old.pdf"), "old");
  const Chart c = ringChart(48, 8);
  const std::string result = inChild([&]() -> std::string {
    // By default this signal kills the process at the limit. Ignored, it lets write fail with
    // EFBIG, whose text the test expects. The limit covers files only, so the result still gets
    // through the pipe.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1024, 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit failed";
    auto r = c.SavePDF(path("old.pdf"));
    return r ? "ok" : r.error().Message;
  });
  EXPECT_EQ(result, "write " + dir + "/old.pdf: File too large");
  EXPECT_EQ(readFile(path("old.pdf")), "old");
}

TEST_F(Save, ConcurrentSavesIntoOneDirectory) {
  const Chart big = ringChart(120, 6);
  const Chart tiny = tinyChart();
  // Declared after the charts, so that an early exit joins the threads before the charts they read
  // are destroyed.
  std::vector<std::jthread> threads;
  // An array of bool gives each thread an object of its own to write; the packed bits of a
  // std::vector<bool> would be a data race.
  std::array<bool, 16> ok{};
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&, i] {
      // Half write their own files, half race for one shared name.
      const std::string target =
          i % 2 == 0 ? path("own" + std::to_string(i) + ".pdf") : path("shared.pdf");
      // Both groups get both charts: of the even numbers 0 is big and 2 is tiny, of the odd ones 1
      // is big and 3 is tiny. The comparison after the join repeats this rule and has to change
      // with it.
      ok[i] = (i % 4 < 2 ? big : tiny).SavePDF(target).has_value();
    });
  }
  threads.clear();  // joins
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(ok[i]) << i;
  for (int i = 0; i < 16; i += 2) {
    EXPECT_EQ(readFile(path("own" + std::to_string(i) + ".pdf")), *(i % 4 < 2 ? big : tiny).pdf());
  }
  const std::string shared = readFile(path("shared.pdf"));  // one whole file, either of them
  EXPECT_TRUE(shared == *big.pdf() || shared == *tiny.pdf());
}

}  // namespace
}  // namespace heatmap
