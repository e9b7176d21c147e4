// translations.h: the toolkit's own texts (file dialogs, standard buttons) in Chinese.
#pragma once

class QTranslator;

namespace desktop {

// Installs Qt's simplified-Chinese translation of its own texts (qtbase_zh_CN.qm, from the
// toolkit's translations folder; Debian's qt6-translations-l10n) in the application, so that
// its dialogs speak the language of the window, whatever the system's locale. Returns the
// installed translator, owned by the application, or nullptr when the file is not there; the
// dialogs then keep the toolkit's English. Call once the QApplication exists.
QTranslator* loadToolkitTranslations();

}  // namespace desktop
