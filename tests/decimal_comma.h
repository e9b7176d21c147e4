// decimal_comma.h: running a test under a locale that writes a decimal comma, as the studio
// runs for a German user once Qt has taken the locale from the environment.
#pragma once

#include <QLocale>
#include <clocale>
#include <cstdio>
#include <string>

namespace desktop {

// Switches the C library and Qt's default locale to German (or another decimal-comma locale
// that is installed) for its lifetime.
class decimalComma {
 public:
  decimalComma() : saved_(std::setlocale(LC_ALL, nullptr)), qt_(QLocale()) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8",
                             "nl_NL.UTF-8", "ru_RU.UTF-8", "es_ES.UTF-8", "it_IT.UTF-8"}) {
      if (std::setlocale(LC_ALL, name) != nullptr) break;
    }
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  }
  ~decimalComma() {
    std::setlocale(LC_ALL, saved_.c_str());
    QLocale::setDefault(qt_);
  }
  decimalComma(const decimalComma&) = delete;
  decimalComma& operator=(const decimalComma&) = delete;

  // Why a test skips when no such locale is installed, and how to get one.
  static constexpr const char* missing =
      "no locale with a decimal comma is installed; make one as root with "
      "localedef -i de_DE -f UTF-8 de_DE.UTF-8 (the locales package has its definitions; "
      "make test run as root does both)";

  // Whether printf now writes a comma; false when no such locale is installed.
  static bool active() {
    char text[8];
    std::snprintf(text, sizeof text, "%.1f", 0.5);
    return text[1] == ',';
  }

 private:
  std::string saved_;
  QLocale qt_;
};

}  // namespace desktop
