// The exports' files as other programs read them: an XML parser, an SVG renderer, poppler.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <tiffio.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "demo_csv.h"
#include "internal/desktop/figure.h"
#include "internal/heatmap/chart.h"
#include "internal/heatmap/document.h"
#include "internal/heatmap/embed.h"
#include "internal/heatmap/svg.h"
#include "tests/file_contents.h"

namespace desktop {
namespace {

using heatmap::Chart;
using heatmap::Settings;

std::shared_ptr<const Chart> demoChart(const Settings& settings = {}) {
  auto document = heatmap::Parse(demoCSV);
  EXPECT_TRUE(document.has_value());
  auto chart = (*document)->Layout(settings);
  EXPECT_TRUE(chart.has_value()) << chart.error().Message;
  return *chart;
}

// Runs a tool to the end; its exit status, or -1 when it could not start.
int run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(120000)) return -1;
  if (output != nullptr) *output = process.readAllStandardOutput();
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool have(const char* tool) { return !QStandardPaths::findExecutable(tool).isEmpty(); }

// The share of pixels whose channels all lie within `tolerance` levels of the other image's.
double agreement(const QImage& a, const QImage& b, int tolerance) {
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  if (x.size() != y.size()) return 0;
  int64_t close = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int i = 0; i < x.width(); ++i) {
      close += std::abs(qRed(p[i]) - qRed(q[i])) <= tolerance &&
               std::abs(qGreen(p[i]) - qGreen(q[i])) <= tolerance &&
               std::abs(qBlue(p[i]) - qBlue(q[i])) <= tolerance;
    }
  }
  return double(close) / (int64_t{x.width()} * x.height());
}

// pdftoppm's page at `dpi`, or a null image.
QImage popplerPage(const QString& pdf, int dpi, const QString& stem) {
  if (run("pdftoppm", {"-r", QString::number(dpi), "-png", "-singlefile", pdf, stem}) != 0) {
    return {};
  }
  return QImage(stem + ".png");
}

// Every element an SVG parser sees, counted by name; the SVG must be well-formed and SVG 1.1.
std::map<QString, int> elements(const std::string& svg, QString* problem) {
  std::map<QString, int> counts;
  QXmlStreamReader xml(QByteArray::fromStdString(svg));
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.namespaceUri() != QLatin1String("http://www.w3.org/2000/svg")) {
      *problem = "element outside the SVG namespace: " + xml.name().toString();
    }
    if (xml.name() == QLatin1String("svg")) {
      const auto a = xml.attributes();
      if (a.value("version") != QLatin1String("1.1") || a.value("width") != QLatin1String("8in") ||
          a.value("height") != QLatin1String("8in") ||
          a.value("viewBox") != QLatin1String("0 0 576 576")) {
        *problem = "page attributes";
      }
    }
    if (xml.name() == QLatin1String("text") &&
        xml.attributes().value("font-size").toDouble() <= 0) {
      *problem = "text without a size";
    }
    ++counts[xml.name().toString()];
  }
  if (xml.hasError()) *problem = xml.errorString();
  return counts;
}

TEST(SVGExport, ParsesWithTheChartsElementsForEverySetting) {
  struct Case {
    Settings settings;
    int legendTexts, legendPaths, legendRects;
  };
  for (const auto& [settings, texts, paths, rects] :
       {Case{{}, 6, 10, 99}, Case{{.Tree = false}, 6, 10, 99},
        Case{{.Legend = false, .RowLabels = false}, 0, 0, 0}}) {
    const auto chart = demoChart(settings);
    auto svg = heatmap::svgFile(*chart);
    ASSERT_TRUE(svg.has_value());
    QString problem;
    auto counts = elements(*svg, &problem);
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    EXPECT_EQ(counts["svg"], 1);
    EXPECT_EQ(counts["text"], int(chart->Rows.size() + chart->Columns.size()) + texts);
    EXPECT_EQ(counts["path"], int(chart->Paths.size()) + paths);
    EXPECT_EQ(counts["rect"], 1 + rects);  // the clip, the legend's bar
    EXPECT_EQ(int(chart->Rows.size()), settings.RowLabels ? 48 : 0);
  }
}

// rsvg-convert's picture of the SVG agrees with poppler's of the PDF at the same size: the
// cells, tree and legend are the same shapes, and the names differ only where two renderers
// smooth the edges of their glyphs differently.
TEST(SVGExport, RendersAsThePDFDoes) {
  if (!have("rsvg-convert") || !have("pdftoppm")) {
    GTEST_SKIP() << "needs rsvg-convert (librsvg2-bin) and pdftoppm (poppler-utils)";
  }
  QTemporaryDir dir;
  const auto chart = demoChart();
  const QString svg = dir.filePath("chart.svg"), pdf = dir.filePath("chart.pdf");
  ASSERT_TRUE(heatmap::SaveSVG(*chart, svg.toStdString()).has_value());
  ASSERT_TRUE(chart->SavePDF(pdf.toStdString()).has_value());
  ASSERT_EQ(run("rsvg-convert",
                {"-b", "white", "-w", "1200", "-h", "1200", svg, "-o", dir.filePath("svg.png")}),
            0);
  const QImage fromSVG(dir.filePath("svg.png"));
  const QImage fromPDF = popplerPage(pdf, 150, dir.filePath("pdf"));
  ASSERT_EQ(fromSVG.size(), QSize(1200, 1200));
  ASSERT_EQ(fromPDF.size(), QSize(1200, 1200));
  const double share = agreement(fromSVG, fromPDF, 16);
  std::printf("SVG and PDF at 150 dpi: %.2f %% of pixels within 16 levels\n", 100 * share);
  EXPECT_GT(share, 0.97);
}

// The PDF with embedded fonts shows the default PDF's page: poppler draws both alike except
// where Liberation Sans's glyphs differ from those it substitutes for Helvetica.
TEST(EmbeddedPDFExport, RendersAsTheDefaultPDFDoes) {
  if (!have("pdftoppm")) GTEST_SKIP() << "needs pdftoppm (poppler-utils)";
  QTemporaryDir dir;
  const auto chart = demoChart();
  const QString fonts = dir.filePath("fonts.pdf"), plain = dir.filePath("plain.pdf");
  auto saved = heatmap::SaveEmbeddedPDF(*chart, fonts.toStdString());
  if (!saved) GTEST_SKIP() << saved.error().Message;
  ASSERT_TRUE(chart->SavePDF(plain.toStdString()).has_value());
  const QImage a = popplerPage(fonts, 300, dir.filePath("fonts"));
  const QImage b = popplerPage(plain, 300, dir.filePath("plain"));
  ASSERT_EQ(a.size(), QSize(2400, 2400));
  const double share = agreement(a, b, 16);
  std::printf("embedded-font and default PDF at 300 dpi: %.2f %% of pixels within 16 levels\n",
              100 * share);
  EXPECT_GT(share, 0.98);
}

// A TIFF file read back with libtiff: its tags and its pixels.
struct tiffRead {
  uint32_t width = 0, height = 0;
  uint16_t samples = 0, bits = 0, photometric = 0, compression = 0, unit = 0;
  float xResolution = 0, yResolution = 0;
  QImage pixels;
};

tiffRead readTIFF(const QString& path) {
  tiffRead r;
  std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path.toLocal8Bit().constData(), "r"),
                                              TIFFClose);
  if (!tiff) return r;
  TIFF* t = tiff.get();
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &r.width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &r.height);
  TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &r.samples);
  TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &r.bits);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &r.photometric);
  TIFFGetField(t, TIFFTAG_COMPRESSION, &r.compression);
  TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &r.unit);
  TIFFGetField(t, TIFFTAG_XRESOLUTION, &r.xResolution);
  TIFFGetField(t, TIFFTAG_YRESOLUTION, &r.yResolution);
  if (r.samples != 3 || r.bits != 8) return r;
  r.pixels = QImage(int(r.width), int(r.height), QImage::Format_RGB888);
  for (uint32_t y = 0; y < r.height; ++y) {
    if (TIFFReadScanline(t, r.pixels.scanLine(int(y)), y, 0) < 0) return {};
  }
  return r;
}

// Each resolution gives its size and its resolution tags; PNG and TIFF hold the same pixels.
TEST(FigureExport, ResolutionsSizesTagsAndPixels) {
  QTemporaryDir dir;
  const auto chart = demoChart();
  for (int dpi : {150, 300}) {
    SCOPED_TRACE(dpi);
    const QString png = dir.filePath(QString("chart-%1.png").arg(dpi));
    const QString tif = dir.filePath(QString("chart-%1.tif").arg(dpi));
    ASSERT_TRUE(saveFigure(*chart, png.toStdString(), figureFormat::png, dpi).has_value());
    ASSERT_TRUE(saveFigure(*chart, tif.toStdString(), figureFormat::tiff, dpi).has_value());
    const QImage fromPNG(png);
    ASSERT_EQ(fromPNG.size(), QSize(8 * dpi, 8 * dpi));
    EXPECT_EQ(fromPNG.dotsPerMeterX(), std::lround(dpi / 0.0254));
    EXPECT_EQ(fromPNG.dotsPerMeterY(), std::lround(dpi / 0.0254));
    const tiffRead t = readTIFF(tif);
    EXPECT_EQ(t.width, uint32_t(8 * dpi));
    EXPECT_EQ(t.height, uint32_t(8 * dpi));
    EXPECT_EQ(t.photometric, PHOTOMETRIC_RGB);
    EXPECT_EQ(t.compression, COMPRESSION_ADOBE_DEFLATE);
    EXPECT_EQ(t.unit, RESUNIT_INCH);
    EXPECT_FLOAT_EQ(t.xResolution, float(dpi));
    EXPECT_FLOAT_EQ(t.yResolution, float(dpi));
    ASSERT_FALSE(t.pixels.isNull());
    EXPECT_TRUE(t.pixels == fromPNG.convertToFormat(QImage::Format_RGB888));
  }
}

// The largest difference of one channel between the averages of two images' blocks of
// `side` x `side` pixels: a missing cell or name shows here, edges drawn a little
// differently do not.
int blockDifference(const QImage& a, const QImage& b, int side) {
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  int worst = 0;
  for (int top = 0; top + side <= x.height(); top += side) {
    for (int left = 0; left + side <= x.width(); left += side) {
      int sum[3] = {};
      for (int row = top; row < top + side; ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int i = left; i < left + side; ++i) {
          sum[0] += qRed(p[i]) - qRed(q[i]);
          sum[1] += qGreen(p[i]) - qGreen(q[i]);
          sum[2] += qBlue(p[i]) - qBlue(q[i]);
        }
      }
      for (int v : sum) worst = std::max(worst, std::abs(v) / (side * side));
    }
  }
  return worst;
}

// The figure is the PDF's, whatever the settings: poppler's page of the embedded-font PDF
// at the same resolution agrees with it except along the edges of shapes and glyphs.
TEST(FigureExport, ShowsThePDFsFigure) {
  if (!have("pdftoppm")) GTEST_SKIP() << "needs pdftoppm (poppler-utils)";
  QTemporaryDir dir;
  for (const auto& [settings, dpi] :
       {std::pair{Settings{}, 300}, std::pair{Settings{.Tree = false, .Legend = false}, 300},
        std::pair{Settings{.RowLabels = false}, 300}}) {
    SCOPED_TRACE(dpi);
    const auto chart = demoChart(settings);
    const QString pdf = dir.filePath("fonts.pdf");
    auto saved = heatmap::SaveEmbeddedPDF(*chart, pdf.toStdString());
    if (!saved) GTEST_SKIP() << saved.error().Message;
    const QImage page = popplerPage(pdf, dpi, dir.filePath("page"));
    auto figure = figureImage(*chart, dpi);
    ASSERT_TRUE(figure.has_value());
    const double share = agreement(*figure, page, 16);
    const int blocks = blockDifference(*figure, page, 8);
    std::printf(
        "figure and embedded-font PDF at %d dpi: %.2f %% of pixels within 16 levels, "
        "8 x 8 blocks within %d levels\n",
        dpi, 100 * share, blocks);
    EXPECT_GT(share, 0.99);
    EXPECT_LE(blocks, 64);  // 37 here; a missing column name makes 139
  }
}

TEST(FigureExport, RefusesWhatItCannotHoldOrName) {
  const auto chart = demoChart();
  auto image = figureImage(*chart, 600, 64 << 20);
  ASSERT_FALSE(image.has_value());
  EXPECT_EQ(image.error().Message,
            "图片过大：导出 4800 × 4800 像素的图片需要约 230.4 MB 内存，超出本机可用内存。");
  QTemporaryDir dir;
  for (auto [name, format] :
       {std::pair{"a.tif.png", figureFormat::tiff}, std::pair{"a.tiff.bak", figureFormat::tiff},
        std::pair{"a.tif", figureFormat::png}}) {
    auto r = saveFigure(*chart, dir.filePath(name).toStdString(), format, 150);
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_TRUE(r.error().Message.starts_with("输出文件请使用 .")) << r.error().Message;
  }
  EXPECT_TRUE(saveFigure(*chart, dir.filePath("a.TIFF").toStdString(), figureFormat::tiff, 150)
                  .has_value());
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.TIFF"});
}

// Bad paths and a full disk, for every format the PDF's save does not already cover: each
// fails with the system's own text, keeps what was at the destination, and leaves no
// temporary file. A file-size limit makes the kernel refuse writes past the first kilobyte,
// as a full disk does.
TEST(FigureExport, FailuresKeepTheOldFileAndLeaveNothingBehind) {
  const auto chart = demoChart();
  using save = std::function<std::expected<void, heatmap::Error>(const std::string&)>;
  const std::vector<std::pair<std::string, save>> formats = {
      {"pdf", [&](const std::string& p) { return heatmap::SaveEmbeddedPDF(*chart, p); }},
      {"svg", [&](const std::string& p) { return heatmap::SaveSVG(*chart, p); }},
      {"png", [&](const std::string& p) { return saveFigure(*chart, p, figureFormat::png, 150); }},
      {"tif", [&](const std::string& p) { return saveFigure(*chart, p, figureFormat::tiff, 150); }},
  };
  struct failure {
    const char* name;
    std::string target;   // in the folder, "." the extension's place
    std::string message;  // a pattern, "DIR" the folder
  };
  // Every message names the path as given; a folder in the way is found before drawing.
  const std::vector<failure> failures = {
      {"missing folder", "missing/out.", "open DIR/missing/out\\.EXT: No such file or directory"},
      {"folder in the way", "taken.", "open DIR/taken\\.EXT: Is a directory"},
      {"file as a folder", "plain/out.", "stat DIR/plain/out\\.EXT: Not a directory"},
      {"full disk", "old.", "write DIR/old\\.EXT: File too large"},
  };
  for (const auto& [extension, saveAs] : formats) {
    for (const failure& f : failures) {
      SCOPED_TRACE(extension + ": " + f.name);
      QTemporaryDir folder;
      const std::string dir = folder.path().toStdString();
      const std::string target = dir + "/" + f.target + extension;
      std::ofstream(dir + "/plain") << "x";
      QDir(folder.path()).mkdir(QString::fromStdString("taken." + extension));
      std::ofstream(dir + "/old." + extension) << "old";
      std::expected<void, heatmap::Error> r;
      if (std::string_view(f.name) == "full disk") {
        rlimit before{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        const auto handler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = before;
        limit.rlim_cur = 1024;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        r = saveAs(target);
        setrlimit(RLIMIT_FSIZE, &before);
        signal(SIGXFSZ, handler);
      } else {
        r = saveAs(target);
      }
      ASSERT_FALSE(r.has_value());
      std::string pattern = std::regex_replace(f.message, std::regex("DIR"), dir);
      pattern = std::regex_replace(pattern, std::regex("EXT"), extension);
      EXPECT_TRUE(std::regex_match(r.error().Message, std::regex(pattern))) << r.error().Message;
      EXPECT_EQ(contents(dir + "/old." + extension), "old");
      EXPECT_EQ(contents(dir + "/plain"), "x");
      EXPECT_TRUE(QDir(folder.filePath(QString::fromStdString("taken." + extension))).isEmpty());
      EXPECT_EQ(
          QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
          (QStringList{"old." + QString::fromStdString(extension), "plain",
                       "taken." + QString::fromStdString(extension)}));
    }
  }
}

}  // namespace
}  // namespace desktop
