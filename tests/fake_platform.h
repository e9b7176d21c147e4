// fake_platform.h: the studio's platform in its tests: dialogs that give the answers a test
// set and remember what they were asked, a browser and a file manager that note the request.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <expected>
#include <functional>

#include "internal/desktop/studio.h"

namespace desktop {

struct fakePlatform {
  QStringList chosen;                  // the open dialog's answer; empty: cancelled
  const char* dialogError = nullptr;   // when set, the open dialog fails with it
  std::function<void()> duringDialog;  // runs while the open dialog is up
  QString saveAs;                      // every save dialog's answer; empty: cancelled
  QString offered;                     // the name the last save dialog proposed
  const char* browserError = nullptr;  // when set, opening a page fails with it
  QUrl opened;                         // the last page asked for
  QString shown;                       // the last file shown in the file manager
  QString pasted;                      // the names dialog's answer; empty: cancelled

  // A platform whose every call comes here; this record must outlive it.
  platform system() {
    platform p;
    p.openCSV = [this](QWidget*) -> std::expected<QStringList, heatmap::Error> {
      if (duringDialog) duringDialog();
      if (dialogError) return std::unexpected(heatmap::Error(dialogError));
      return chosen;
    };
    p.savePDF = [this](QWidget*,
                       const QString& proposed) -> std::expected<QString, heatmap::Error> {
      offered = proposed;
      return saveAs;
    };
    p.openJSON = p.openCSV;
    p.saveJSON = p.savePDF;
    p.savePNG = p.savePDF;
    p.saveCSV = p.savePDF;
    p.saveSVG = p.savePDF;
    p.saveTIFF = p.savePDF;
    p.openUrl = [this](const QUrl& url, auto done) {
      opened = url;
      if (browserError) return done(std::unexpected(heatmap::Error(browserError)));
      done({});
    };
    p.showInFolder = [this](const QString& path) { shown = path; };
    p.askNames = [this](QWidget*) -> std::expected<QString, heatmap::Error> { return pasted; };
    return p;
  }
};

}  // namespace desktop
