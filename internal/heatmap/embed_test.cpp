#include "internal/heatmap/embed.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "internal/heatmap/chart.h"
#include "internal/heatmap/document.h"
#include "internal/heatmap/metrics.h"
#include "internal/heatmap/scale.h"

namespace heatmap {
namespace {

namespace fs = std::filesystem;

bool fontsInstalled() {
  return fs::exists(embeddedFaces{}.Regular[0]) || fs::exists(embeddedFaces{}.Regular[1]);
}

bool have(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// Standard output of a shell command, and its exit status.
std::string capture(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int code = pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
  return out;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) out += part;
  return out;
}

std::string inflated(std::string_view compressed) {
  std::string out(1 << 20, '\0');
  uLongf size = out.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()),
            Z_OK);
  out.resize(size);
  return out;
}

// The data of the stream of object `number`.
std::string streamOf(const std::string& pdf, int number) {
  const size_t start = pdf.find("\n" + std::to_string(number) + " 0 obj\n");
  EXPECT_NE(start, std::string::npos);
  const std::regex length("/Length ([0-9]+)");
  std::smatch m;
  const std::string head = pdf.substr(start, 400);
  EXPECT_TRUE(std::regex_search(head, m, length));
  const size_t data = pdf.find("stream\n", start) + 7;
  return pdf.substr(data, std::stoul(m[1]));
}

std::shared_ptr<const Chart> chartOf(const Settings& settings, std::string_view firstName = "G0") {
  std::string csv = "gene,alpha,beta,gamma\n";
  for (int r = 0; r < 20; ++r) {
    csv += r == 0 ? std::string(firstName) : "Row-" + std::to_string(r);
    for (int k = 0; k < 3; ++k) csv += "," + std::to_string((r * 5 + k * 7) % 13 - 6);
    csv += '\n';
  }
  auto document = Parse(csv);
  EXPECT_TRUE(document.has_value());
  auto chart = (*document)->Layout(settings);
  EXPECT_TRUE(chart.has_value());
  return *chart;
}

class EmbeddedPDF : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fontsInstalled()) GTEST_SKIP() << "needs Liberation Sans (fonts-liberation2)";
    std::string pattern = (fs::temp_directory_path() / "embed-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }
  std::string path(std::string_view name) const { return dir + "/" + std::string(name); }
  std::string dir;
};

// The page is the default PDF's byte for byte; only the fonts differ, and they hold the
// Helvetica widths and only the glyphs the page shows.
TEST_F(EmbeddedPDF, SamePageWithSubsetFonts) {
  for (const Settings& settings : {Settings{}, Settings{.Tree = false, .Legend = false}}) {
    const auto chart = chartOf(settings, "Wy'(x)");
    auto parts = embeddedPDFParts(*chart);
    ASSERT_TRUE(parts.has_value()) << parts.error().Message;
    const std::string file = joined(*parts);
    const std::string plain = *chart->pdf();
    EXPECT_EQ(inflated(streamOf(file, 8)), chart->content());
    EXPECT_EQ(file.substr(0, plain.find("\n10 0 obj\n")),
              plain.substr(0, plain.find("\n10 0 obj\n")));

    std::string widths;
    for (int code = 32; code <= 126; ++code) {
      widths += std::to_string(shownWidth(static_cast<unsigned char>(code)));
      widths += code % 16 == 15 ? "\n" : code < 126 ? " " : "";
    }
    EXPECT_NE(file.find("/FirstChar 32 /LastChar 126 /Widths [" + widths + "]"), std::string::npos);
    EXPECT_NE(file.find("/FontFile2 14 0 R"), std::string::npos);
    EXPECT_NE(file.find("trailer\n<< /Size 18 "), std::string::npos);

    // The regular face holds .notdef and one glyph per character shown, and no more.
    std::set<char> shown;
    for (const auto* labels : {&chart->Rows, &chart->Columns}) {
      for (const Label& l : *labels) shown.insert(l.Text.begin(), l.Text.end());
    }
    if (settings.Legend) shown.insert({'0', '2', '4', '-'});
    const std::string font = inflated(streamOf(file, 14));
    const size_t tables =
        static_cast<unsigned char>(font[4]) << 8 | static_cast<unsigned char>(font[5]);
    int glyphCount = -1;
    for (size_t t = 0; t < tables; ++t) {
      const char* entry = font.data() + 12 + 16 * t;
      if (std::string_view(entry, 4) == "maxp") {
        const auto* p = reinterpret_cast<const unsigned char*>(font.data());
        const size_t offset = p[12 + 16 * t + 8] << 24 | p[12 + 16 * t + 9] << 16 |
                              p[12 + 16 * t + 10] << 8 | p[12 + 16 * t + 11];
        glyphCount = p[offset + 4] << 8 | p[offset + 5];
      }
    }
    EXPECT_EQ(glyphCount, int(shown.size()) + 1);
  }
}

// The glyphs in a subset font file: maxp's count.
int glyphsIn(const std::string& font) {
  const auto* p = reinterpret_cast<const unsigned char*>(font.data());
  const size_t tables = p[4] << 8 | p[5];
  for (size_t t = 0; t < tables; ++t) {
    if (std::string_view(font.data() + 12 + 16 * t, 4) != "maxp") continue;
    const size_t offset = p[12 + 16 * t + 8] << 24 | p[12 + 16 * t + 9] << 16 |
                          p[12 + 16 * t + 10] << 8 | p[12 + 16 * t + 11];
    return p[offset + 4] << 8 | p[offset + 5];
  }
  return -1;
}

// A legend of another scale, title and swatch takes the glyphs it shows into the subsets.
TEST_F(EmbeddedPDF, SubsetsHoldTheChosenLegendsGlyphs) {
  Settings settings;
  settings.Scale = Palette::Viridis;
  settings.Limit = 2.5f;
  settings.LegendTitle = "Zq";
  settings.ShowMissing = true;
  const auto chart = chartOf(settings);
  auto parts = embeddedPDFParts(*chart);
  ASSERT_TRUE(parts.has_value()) << parts.error().Message;
  const std::string file = joined(*parts);
  EXPECT_EQ(inflated(streamOf(file, 8)), chart->content());
  std::set<char> shown;
  for (const auto* labels : {&chart->Rows, &chart->Columns}) {
    for (const Label& l : *labels) shown.insert(l.Text.begin(), l.Text.end());
  }
  shown.insert({'2', '.', '5', '1', '0', '-', 'N', 'A'});  // 2.5 1.25 0 -1.25 -2.5, NA
  EXPECT_EQ(glyphsIn(inflated(streamOf(file, 14))), int(shown.size()) + 1);
  EXPECT_EQ(glyphsIn(inflated(streamOf(file, 15))), 3) << ".notdef, Z and q";
}

// What publishers' checks look at: every font embedded with its character map, a sound file,
// the default PDF's text at the default PDF's places, and nothing for Ghostscript's prepress
// setting to substitute.
TEST_F(EmbeddedPDF, ToolsFindEveryFontEmbedded) {
  if (!have("pdffonts") || !have("pdftotext") || !have("qpdf")) {
    GTEST_SKIP() << "needs pdffonts and pdftotext (poppler-utils) and qpdf";
  }
  // An apostrophe, a hyphen and kerned pairs in the names, the legend's minus signs.
  const auto chart = chartOf({}, "L'Ty-AV'r");
  ASSERT_TRUE(SaveEmbeddedPDF(*chart, path("fonts.pdf")).has_value());
  ASSERT_TRUE(chart->SavePDF(path("plain.pdf")).has_value());
  const std::string fonts = capture("pdffonts " + path("fonts.pdf"));
  EXPECT_TRUE(std::regex_search(
      fonts, std::regex("[A-Z]{6}\\+LiberationSans +TrueType +Custom +yes yes yes")))
      << fonts;
  EXPECT_TRUE(std::regex_search(
      fonts, std::regex("[A-Z]{6}\\+LiberationSans-Bold +TrueType +Custom +yes yes yes")))
      << fonts;
  // Two fonts, both embedded ("emb" and "sub" yes): no line names one that is not.
  EXPECT_EQ(std::count(fonts.begin(), fonts.end(), '\n'), 4) << fonts;
  int status = -1;
  capture("qpdf --check " + path("fonts.pdf"), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(capture("pdftotext -raw " + path("fonts.pdf") + " -"),
            capture("pdftotext -raw " + path("plain.pdf") + " -"));
  // A reader lays each word's box along its baseline from the glyphs' advances, across it
  // from the font's ascent and descent (which differ): the same words with the same extent
  // along the baseline put every glyph where the default PDF's readers put it.
  const auto words = [&](const std::string& name) {
    const std::string boxes = capture("pdftotext -bbox " + path(name) + " -");
    const std::regex word(
        "xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)<");
    std::vector<std::array<std::string, 5>> out;
    for (std::sregex_iterator m(boxes.begin(), boxes.end(), word), end; m != end; ++m) {
      out.push_back({(*m)[5], (*m)[1], (*m)[3], (*m)[2], (*m)[4]});
    }
    return out;
  };
  // Readers group glyphs into words in their own order; each word of one file has its match
  // in the other.
  auto embedded = words("fonts.pdf");
  const auto plain = words("plain.pdf");
  EXPECT_EQ(embedded.size(), plain.size());
  int apostrophes = 0;
  for (const auto& p : plain) {
    const auto match = std::find_if(embedded.begin(), embedded.end(), [&p](const auto& e) {
      return e[0] == p[0] && ((e[1] == p[1] && e[2] == p[2]) || (e[3] == p[3] && e[4] == p[4]));
    });
    EXPECT_NE(match, embedded.end())
        << p[0] << " at x " << p[1] << "-" << p[2] << ", y " << p[3] << "-" << p[4];
    if (match != embedded.end()) embedded.erase(match);
    apostrophes += p[0].find("&apos;") != std::string::npos;
  }
  EXPECT_GT(apostrophes, 0);
  if (have("gs")) {
    auto loaded = [&](const std::string& name) {
      return capture(
          "gs -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dPDFSETTINGS=/prepress "
          "-sOutputFile=/dev/null " +
          path(name) + " 2>&1");
    };
    EXPECT_EQ(loaded("fonts.pdf").find("Loading font"), std::string::npos);
    EXPECT_NE(loaded("plain.pdf").find("Loading font Helvetica"), std::string::npos);
  }
}

TEST_F(EmbeddedPDF, SavesAsTheDefaultPDFDoesAndSaysWhatIsMissing) {
  const auto chart = chartOf({});
  auto r = SaveEmbeddedPDF(*chart, path("out.svg"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message, "输出文件请使用 .pdf 扩展名。");
  { std::ofstream(path("old.PDF")) << "older"; }
  ASSERT_TRUE(SaveEmbeddedPDF(*chart, path("old.PDF")).has_value());
  std::ifstream in(path("old.PDF"), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), joined(*embeddedPDFParts(*chart)));

  const embeddedFaces nowhere{{path("none.ttf")}, {path("none-bold.ttf")}};
  r = SaveEmbeddedPDF(*chart, path("new.pdf"), nowhere);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message, "找不到嵌入用的字体 Liberation Sans（请安装 fonts-liberation2）。");
  EXPECT_FALSE(fs::exists(path("new.pdf")));
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".rondel-"));
  }
}

}  // namespace
}  // namespace heatmap
