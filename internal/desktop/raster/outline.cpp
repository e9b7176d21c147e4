// outline.cpp: outlines straight from FreeType, the file found through fontconfig.
#include "internal/desktop/raster/outline.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <QHash>
#include <QString>
#include <cmath>
#include <mutex>
#include <utility>

namespace desktop {

// Turns glyphs into painter paths by reading the font file directly with FreeType. The constructor
// asks fontconfig for the file, opens it and keeps the face only if it agrees with the raw font;
// any failure leaves the face null, which open() reports as false. path() then loads a glyph in
// font units, and FreeType's decomposition calls the small callbacks, which scale each point and
// append it to the path.
struct fontFile::library {
  FT_Library handle = nullptr;
  library() {
    if (FT_Init_FreeType(&handle) != 0) handle = nullptr;
  }
  ~library() {
    if (handle != nullptr) FT_Done_FreeType(handle);
  }
};

namespace {

// Where each family and style lives: the answer of the font configuration, which does not
// change while the program runs, looked up once.
std::pair<QByteArray, int> fileOf(const QString& family, const QString& style) {
  static std::mutex lock;
  static QHash<QString, std::pair<QByteArray, int>> known;
  // The newline keeps the two names apart: without it "A" with "BC" and "AB" with "C" would share
  // an entry.
  const QString key = family + QLatin1Char('\n') + style;
  // Held through the query as well, so threads asking for the same font at once search only once.
  std::lock_guard guard(lock);
  if (auto it = known.constFind(key); it != known.constEnd()) return *it;
  std::pair<QByteArray, int> found{{}, 0};
  FcPattern* pattern = FcPatternCreate();
  const QByteArray familyName = family.toUtf8(), styleName = style.toUtf8();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(familyName.constData()));
  FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>(styleName.constData()));
  FcObjectSet* wanted = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
  if (FcFontSet* fonts = FcFontList(nullptr, pattern, wanted)) {
    if (fonts->nfont > 0) {
      FcChar8* file = nullptr;
      int index = 0;
      if (FcPatternGetString(fonts->fonts[0], FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(fonts->fonts[0], FC_INDEX, 0, &index);
        // The byte array copies the name, which belongs to the font set destroyed below.
        found = {QByteArray(reinterpret_cast<const char*>(file)), index};
      }
    }
    FcFontSetDestroy(fonts);
  }
  FcObjectSetDestroy(wanted);
  FcPatternDestroy(pattern);
  // A failed search is stored too, as an empty name, and is not repeated.
  known.insert(key, found);
  return found;
}

struct pathBuilder {
  QPainterPath* path;
  qreal scale;  // pixels per font unit
  // As the toolkit places outline points: on the 1/64 pixel grid, y down.
  QPointF at(const FT_Vector* v) const {
    // At 12 pixels and 1000 units per em, 333 units give 3.996 pixels, or 255.744 sixty-fourths,
    // rounded to 256: x is 4 and the same y is -4.
    return QPointF(std::round(qreal(v->x) * scale * 64) / 64,
                   -std::round(qreal(v->y) * scale * 64) / 64);
  }
};

int moveTo(const FT_Vector* to, void* user) {
  auto* b = static_cast<pathBuilder*>(user);
  b->path->moveTo(b->at(to));
  // Zero lets the decomposition go on; any other value would stop it.
  return 0;
}
int lineTo(const FT_Vector* to, void* user) {
  auto* b = static_cast<pathBuilder*>(user);
  b->path->lineTo(b->at(to));
  return 0;
}
int conicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* b = static_cast<pathBuilder*>(user);
  b->path->quadTo(b->at(control), b->at(to));
  return 0;
}
int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* b = static_cast<pathBuilder*>(user);
  b->path->cubicTo(b->at(c1), b->at(c2), b->at(to));
  return 0;
}

}  // namespace

fontFile::fontFile(const QRawFont& font) : pixels_(font.pixelSize()) {
  if (!font.isValid() || font.style() != QFont::StyleNormal) return;
  const auto [file, index] = fileOf(font.familyName(), font.styleName());
  if (file.isEmpty()) return;
  library_ = std::make_shared<library>();
  if (library_->handle == nullptr) return;
  FT_Face face = nullptr;
  if (FT_New_Face(library_->handle, file.constData(), index, &face) != 0) return;
  // The same face as the toolkit's, or none: the same units and the same glyphs for a few
  // characters.
  bool same = FT_IS_SCALABLE(face) && qreal(face->units_per_EM) == font.unitsPerEm() &&
              QString::fromUtf8(face->family_name) == font.familyName();
  if (same) {
    const QString probe = QStringLiteral("AGgy0");
    const QList<quint32> glyphs = font.glyphIndexesForString(probe);
    for (qsizetype i = 0; same && i < probe.size() && i < glyphs.size(); ++i) {
      same = FT_Get_Char_Index(face, probe[i].unicode()) == glyphs[i];
    }
  }
  if (!same) {
    // The destructor releases only face_, which is not set yet, so a rejected face is released
    // here.
    FT_Done_Face(face);
    return;
  }
  face_ = face;
}

fontFile::~fontFile() {
  // The members are destroyed after this body, so the face goes before the library it came from.
  if (face_ != nullptr) FT_Done_Face(static_cast<FT_Face>(face_));
}

QPainterPath fontFile::path(quint32 glyph) const {
  QPainterPath path;
  auto face = static_cast<FT_Face>(face_);
  // Loading overwrites the face's one glyph slot, so calls on the same object must not overlap,
  // const though they are.
  if (face == nullptr ||
      FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
      face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
    return path;
  }
  pathBuilder builder{&path, pixels_ / qreal(face->units_per_EM)};
  // The two zeros are FreeType's shift and delta: points reach the callbacks as unchanged font
  // units.
  const FT_Outline_Funcs funcs{moveTo, lineTo, conicTo, cubicTo, 0, 0};
  FT_Outline_Decompose(&face->glyph->outline, &funcs, &builder);
  return path;
}

}  // namespace desktop
