// embed.cpp: subsets of Liberation Sans as simple TrueType fonts in the chart's PDF.
#include "internal/heatmap/embed.h"

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "internal/heatmap/chart.h"
#include "internal/heatmap/export.h"
#include "internal/heatmap/file.h"
#include "internal/heatmap/legend.h"
#include "internal/heatmap/metrics.h"
#include "internal/heatmap/pdf.h"

namespace heatmap {
namespace {

struct blobDeleter {
  void operator()(hb_blob_t* b) const { hb_blob_destroy(b); }
};
struct faceDeleter {
  void operator()(hb_face_t* f) const { hb_face_destroy(f); }
};
struct inputDeleter {
  void operator()(hb_subset_input_t* i) const { hb_subset_input_destroy(i); }
};
using blobPtr = std::unique_ptr<hb_blob_t, blobDeleter>;
using facePtr = std::unique_ptr<hb_face_t, faceDeleter>;

Error missingFont() {
  return Error("找不到嵌入用的字体 Liberation Sans（请安装 fonts-liberation2）。");
}

// The character a code shows in the PDF: its encoding is WinAnsi with code 45 as the minus.
uint32_t shownAs(unsigned char code) { return code == '-' ? 0x2212 : code; }

// The CMap that tells a reader which character each code is, for search, copy and
// extraction: the characters the encoding shows, as the default PDF's readers take them.
std::string toUnicode(const std::set<unsigned char>& codes) {
  std::string map =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
  // At most 100 entries to a block.
  std::vector<unsigned char> all(codes.begin(), codes.end());
  for (size_t start = 0; start < all.size(); start += 100) {
    const size_t count = std::min<size_t>(100, all.size() - start);
    map += std::to_string(count) + " beginbfchar\n";
    for (size_t i = start; i < start + count; ++i) {
      char entry[24];
      std::snprintf(entry, sizeof entry, "<%02X> <%04X>\n", all[i], unsigned(shownAs(all[i])));
      map += entry;
    }
    map += "endbfchar\n";
  }
  map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return map;
}

// One face made into the objects of a simple TrueType font: the font dictionary, its
// descriptor and the subset font file.
struct embeddedFont {
  std::string font, descriptor, file, unicode;
};

std::string decimal(double v) { return std::to_string(std::lround(v)); }

std::expected<embeddedFont, Error> embed(const std::vector<std::string>& candidates,
                                         const std::set<unsigned char>& codes, int name,
                                         int descriptorObject, int fileObject, int unicodeObject,
                                         double stem, bool measured) {
  facePtr face;
  for (const std::string& path : candidates) {
    blobPtr blob(hb_blob_create_from_file_or_fail(path.c_str()));
    if (blob == nullptr) continue;
    face.reset(hb_face_create(blob.get(), 0));
    if (hb_face_get_glyph_count(face.get()) > 0) break;
    face.reset();
  }
  if (face == nullptr) return std::unexpected(missingFont());

  std::unique_ptr<hb_subset_input_t, inputDeleter> input(hb_subset_input_create_or_fail());
  if (input == nullptr) return std::unexpected(Error("subset: out of memory"));
  hb_set_t* unicodes = hb_subset_input_unicode_set(input.get());
  for (unsigned char code : codes) hb_set_add(unicodes, shownAs(code));
  // The PDF sets every glyph by its code alone: the shaping tables would only take room.
  hb_set_t* dropped = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (const char* tag : {"GSUB", "GPOS", "GDEF", "kern", "DSIG"}) {
    hb_set_add(dropped, hb_tag_from_string(tag, 4));
  }
  facePtr subset(hb_subset_or_fail(face.get(), input.get()));
  if (subset == nullptr) return std::unexpected(Error("subset: the font could not be subset"));
  blobPtr bytes(hb_face_reference_blob(subset.get()));
  unsigned length = 0;
  const char* data = hb_blob_get_data(bytes.get(), &length);
  auto compressed = compressPDF(std::string_view(data, length));
  if (!compressed) return std::unexpected(std::move(compressed.error()));

  // The subset's tag names the glyphs it holds, so that two different subsets never share a
  // name (a viewer may take fonts of one name to be one font).
  uint32_t hash = 2166136261u;
  for (unsigned char code : codes) hash = (hash ^ code) * 16777619u;
  std::string tag;
  for (int i = 0; i < 6; ++i, hash /= 26) tag += static_cast<char>('A' + hash % 26);
  char postscript[128] = {};
  unsigned size = sizeof postscript;
  hb_ot_name_get_utf8(face.get(), HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &size,
                      postscript);
  const std::string baseFont = tag + "+" + postscript;

  // The descriptor's numbers in thousandths of an em, from the font's own tables.
  std::unique_ptr<hb_font_t, void (*)(hb_font_t*)> font(hb_font_create(face.get()),
                                                        hb_font_destroy);
  const double scale = 1000.0 / hb_face_get_upem(face.get());
  hb_position_t ascender = 0, descender = 0, capHeight = 0;
  hb_ot_metrics_get_position_with_fallback(font.get(), HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER,
                                           &ascender);
  hb_ot_metrics_get_position_with_fallback(font.get(), HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER,
                                           &descender);
  hb_ot_metrics_get_position_with_fallback(font.get(), HB_OT_METRICS_TAG_CAP_HEIGHT, &capHeight);
  // The bounding box of all glyphs: the head table's xMin, yMin, xMax, yMax at byte 36.
  blobPtr head(hb_face_reference_table(face.get(), HB_TAG('h', 'e', 'a', 'd')));
  unsigned headLength = 0;
  const auto* h = reinterpret_cast<const unsigned char*>(hb_blob_get_data(head.get(), &headLength));
  std::string box = "0 0 0 0";
  if (headLength >= 44) {
    auto at = [h](int offset) { return int16_t(uint16_t(h[offset] << 8 | h[offset + 1])); };
    box = decimal(at(36) * scale) + " " + decimal(at(38) * scale) + " " + decimal(at(40) * scale) +
          " " + decimal(at(42) * scale);
  }

  // The advances readers give the default PDF's face. The regular face shows the names, which
  // the layout measured with the Helvetica widths. The bold one shows only the legend's title,
  // which readers set at Helvetica-Bold's widths; the bold face here is metric-compatible with
  // it, so its own advances are those widths.
  auto width = [&](unsigned char code) {
    if (measured) return shownWidth(code);
    hb_codepoint_t glyph = 0;
    if (!hb_font_get_nominal_glyph(font.get(), shownAs(code), &glyph)) return 0;
    return int(std::lround(hb_font_get_glyph_h_advance(font.get(), glyph) * scale));
  };
  embeddedFont out;
  out.font = "<< /Type /Font /Subtype /TrueType /Name /F" + std::to_string(name) + " /BaseFont /" +
             baseFont + "\n/FirstChar 32 /LastChar 126 /Widths [";
  for (int code = 32; code <= 126; ++code) {
    out.font += std::to_string(width(static_cast<unsigned char>(code)));
    out.font += code % 16 == 15 ? "\n" : code < 126 ? " " : "";
  }
  out.font += "]\n/FontDescriptor " + std::to_string(descriptorObject) +
              " 0 R /Encoding 9 0 R /ToUnicode " + std::to_string(unicodeObject) + " 0 R >>";
  out.descriptor = "<< /Type /FontDescriptor /FontName /" + baseFont + " /Flags 32\n/FontBBox [" +
                   box + "] /ItalicAngle 0 /Ascent " + decimal(ascender * scale) + " /Descent " +
                   decimal(descender * scale) + " /CapHeight " + decimal(capHeight * scale) +
                   " /StemV " + decimal(stem) + "\n/FontFile2 " + std::to_string(fileObject) +
                   " 0 R >>";
  out.file = "<< /Length " + std::to_string(compressed->size()) + " /Length1 " +
             std::to_string(length) + " /Filter /FlateDecode >>\nstream\n" + *compressed +
             "\nendstream";
  auto map = compressPDF(toUnicode(codes));
  if (!map) return std::unexpected(std::move(map.error()));
  out.unicode = "<< /Length " + std::to_string(map->size()) + " /Filter /FlateDecode >>\nstream\n" +
                *map + "\nendstream";
  return out;
}

}  // namespace

std::expected<std::vector<std::string>, Error> embeddedPDFParts(const Chart& chart,
                                                                const embeddedFaces& faces) {
  std::set<unsigned char> regular, bold;
  for (const auto* labels : {&chart.Rows, &chart.Columns}) {
    for (const Label& label : *labels) regular.insert(label.Text.begin(), label.Text.end());
  }
  if (chart.Settings.Legend) {
    const legendDrawing d = legendFor(chart.Settings);
    for (const legendTick& tick : d.Ticks) regular.insert(tick.Text.begin(), tick.Text.end());
    if (d.Swatch) regular.insert(d.SwatchPDFText.begin(), d.SwatchPDFText.end());
    bold.insert(d.Title.begin(), d.Title.end());
  }
  // Objects 12 and 13 describe the regular and the bold face, 14 and 15 hold their files, 16
  // and 17 their character maps.
  auto plain = embed(faces.Regular, regular, 2, 12, 14, 16, 80, true);
  if (!plain) return std::unexpected(std::move(plain.error()));
  auto heavy = embed(faces.Bold, bold, 3, 13, 15, 17, 140, false);
  if (!heavy) return std::unexpected(std::move(heavy.error()));
  pdfFonts fonts{plain->font,
                 heavy->font,
                 {plain->descriptor, heavy->descriptor, plain->file, heavy->file, plain->unicode,
                  heavy->unicode}};
  return pdfParts(chart, fonts);
}

std::expected<void, Error> SaveEmbeddedPDF(const Chart& chart, std::string_view path,
                                           const embeddedFaces& faces) {
  auto checked = checkExportPath(chart, path, ".pdf");
  if (!checked) return checked;
  auto parts = embeddedPDFParts(chart, faces);
  if (!parts) return std::unexpected(std::move(parts.error()));
  const std::vector<std::string_view> views(parts->begin(), parts->end());
  return replaceFile(path, views);
}

}  // namespace heatmap
