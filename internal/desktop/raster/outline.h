// outline.h: glyph outlines read from the font file itself, without the hinting pass the
// toolkit runs on every outline it hands out.
#pragma once

#include <QPainterPath>
#include <QRawFont>
#include <memory>

namespace desktop {

// The font file behind one raw font, open for the length of one paint.
class fontFile {
 public:
  // Opens the file behind `font` when the system's font configuration names one whose face
  // is the same (family, style, units per em and character map); otherwise `open()` is
  // false and outlines come from the toolkit.
  explicit fontFile(const QRawFont& font);
  ~fontFile();
  fontFile(const fontFile&) = delete;
  fontFile& operator=(const fontFile&) = delete;

  bool open() const { return face_ != nullptr; }
  // The outline of `glyph` as the toolkit's path of it: pixels of the raw font's size, the
  // origin on the baseline, y down, quadratic pieces raised to cubic ones, points on the
  // 1/64 pixel grid. Empty when the glyph has none.
  QPainterPath path(quint32 glyph) const;

 private:
  struct library;
  std::shared_ptr<library> library_;
  void* face_ = nullptr;  // FT_Face
  qreal pixels_ = 0;
};

}  // namespace desktop
