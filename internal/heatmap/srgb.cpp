// srgb.cpp: the standard sRGB ICC profile that the PDF's colour space points at, built from
// its published field values rather than carried as an opaque blob.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/heatmap/pdf.h"

namespace heatmap {
namespace {

constexpr size_t profileSize = 3144;

class profileWriter {
 public:
  explicit profileWriter(std::string& out) : out_(out) {}

  void u8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v >> 8));
    u8(static_cast<uint8_t>(v));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v >> 16));
    u16(static_cast<uint16_t>(v));
  }
  void tag(std::string_view fourCharacters) { out_.append(fourCharacters); }
  void zeros(size_t n) { out_.append(n, '\0'); }
  // Pads with zeros up to `offset`, the start of the next element.
  void at(size_t offset) { zeros(offset - out_.size()); }
  void typeSignature(std::string_view type) {
    tag(type);
    zeros(4);
  }
  void xyz(uint32_t x, uint32_t y, uint32_t z) {
    u32(x);
    u32(y);
    u32(z);
  }
  // The version-2 text description: ASCII, an empty Unicode part, then the ScriptCode part
  // repeating the ASCII text in its fixed 67-byte field.
  void description(std::string_view text, size_t elementSize) {
    const size_t start = out_.size();
    const auto n = static_cast<uint32_t>(text.size() + 1);
    typeSignature("desc");
    u32(n);
    out_.append(text);
    u8(0);
    u32(0);  // Unicode language
    u32(0);  // Unicode count
    u16(0);  // ScriptCode code
    u8(static_cast<uint8_t>(n));
    out_.append(text);
    zeros(67 - text.size());
    at(start + elementSize);
  }

 private:
  std::string& out_;
};

struct tagEntry {
  std::string_view signature;
  uint32_t offset, size;
};

constexpr tagEntry tagTable[] = {
    {"cprt", 336, 51},    {"desc", 388, 108}, {"wtpt", 496, 20},    {"bkpt", 516, 20},
    {"rXYZ", 536, 20},    {"gXYZ", 556, 20},  {"bXYZ", 576, 20},    {"dmnd", 596, 112},
    {"dmdd", 708, 136},   {"vued", 844, 134}, {"view", 980, 36},    {"lumi", 1016, 20},
    {"meas", 1036, 36},   {"tech", 1072, 12}, {"rTRC", 1084, 2060}, {"gTRC", 1084, 2060},
    {"bTRC", 1084, 2060},
};

std::string buildProfile() {
  std::string out;
  out.reserve(profileSize);
  profileWriter w(out);

  w.u32(profileSize);
  w.tag("Lino");
  w.u32(0x02100000);
  w.tag("mntr");
  w.tag("RGB ");
  w.tag("XYZ ");
  for (uint16_t part : {1998, 2, 9, 6, 49, 0}) w.u16(part);
  w.tag("acsp");
  w.tag("MSFT");
  w.u32(0);  // flags
  w.tag("IEC ");
  w.tag("sRGB");
  w.zeros(8);  // attributes
  w.u32(0);    // rendering intent
  w.xyz(0x0000F6D6, 0x00010000, 0x0000D32D);
  w.tag("HP  ");
  w.at(128);

  w.u32(std::size(tagTable));
  for (const tagEntry& t : tagTable) {
    w.tag(t.signature);
    w.u32(t.offset);
    w.u32(t.size);
  }

  w.typeSignature("text");
  out.append("Copyright (c) 1998 Hewlett-Packard Company");
  w.u8(0);
  w.at(388);
  w.description("sRGB IEC61966-2.1", 108);
  w.typeSignature("XYZ ");
  w.xyz(0x0000F351, 0x00010000, 0x000116CC);  // wtpt
  w.typeSignature("XYZ ");
  w.xyz(0, 0, 0);  // bkpt
  w.typeSignature("XYZ ");
  w.xyz(0x00006FA2, 0x000038F5, 0x00000390);  // rXYZ
  w.typeSignature("XYZ ");
  w.xyz(0x00006299, 0x0000B785, 0x000018DA);  // gXYZ
  w.typeSignature("XYZ ");
  w.xyz(0x000024A0, 0x00000F84, 0x0000B6CF);  // bXYZ
  w.description("IEC http://www.iec.ch", 112);
  w.description("IEC 61966-2.1 Default RGB colour space - sRGB", 136);
  w.description("Reference Viewing Condition in IEC61966-2.1", 134);
  w.at(980);
  w.typeSignature("view");
  w.xyz(0x0013A4FE, 0x00145F2E, 0x0010CF14);
  w.xyz(0x0003EDCC, 0x0004130B, 0x00035C9E);
  w.u32(1);
  w.typeSignature("XYZ ");
  w.xyz(0x004C0956, 0x00500000, 0x00571FE7);  // lumi
  w.typeSignature("meas");
  w.u32(1);  // standard observer
  w.xyz(0, 0, 0);
  w.u32(0);  // geometry
  w.u32(0x0000028F);
  w.u32(2);  // illuminant type
  w.typeSignature("sig ");
  w.tag("CRT ");

  // One curve shared by the three channels. No entry lies on a tie, so rounding half away
  // from zero (std::round) and to even agree.
  w.typeSignature("curv");
  w.u32(1024);
  for (int i = 0; i < 1024; ++i) {
    const double u = i / 1023.0;
    const double linear = u <= 0.04045 ? u / 12.92 : std::pow((u + 0.055) / 1.055, 2.4);
    w.u16(static_cast<uint16_t>(std::round(65535 * linear)));
  }
  return out;
}

}  // namespace

std::string_view srgbProfile() {
  static const std::string profile = buildProfile();
  return profile;
}

}  // namespace heatmap
