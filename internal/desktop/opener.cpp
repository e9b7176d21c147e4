// opener.cpp: the desktop's URL opener run as a child process, its outcome kept.
#include "internal/desktop/opener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <memory>

namespace desktop {

namespace {

std::string utf8(const QString& text) { return text.toStdString(); }

// The last line the opener wrote to standard error, which names what went wrong.
QString lastLine(const QByteArray& output) {
  const QStringList lines = QString::fromLocal8Bit(output).split('\n', Qt::SkipEmptyParts);
  for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
    const QString trimmed = line->trimmed();
    if (!trimmed.isEmpty()) return trimmed;
  }
  return {};
}

}  // namespace

void openInBrowser(const QUrl& url, opened done, std::chrono::milliseconds patience) {
  const QString program = QStandardPaths::findExecutable("xdg-open");
  if (program.isEmpty()) {
    if (QDesktopServices::openUrl(url)) return done({});
    return done(std::unexpected(
        heatmap::Error("no application opens " + utf8(url.toString(QUrl::FullyEncoded)))));
  }
  // Not owned by anything: the opener may outlive the window, and a QProcess that is deleted
  // kills its process, perhaps with a browser it waits for.
  auto* process = new QProcess;
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardInputFile(QProcess::nullDevice());
  auto pending = std::make_shared<opened>(std::move(done));
  auto answer = [pending](std::expected<void, heatmap::Error> outcome) {
    if (!*pending) return;
    opened once = std::move(*pending);
    *pending = nullptr;
    once(std::move(outcome));
  };
  QObject::connect(process, &QProcess::errorOccurred, process,
                   [process, answer](QProcess::ProcessError error) {
                     if (error != QProcess::FailedToStart) return;
                     answer(std::unexpected(heatmap::Error(utf8(process->errorString()))));
                     process->deleteLater();
                   });
  QObject::connect(process, &QProcess::finished, process,
                   [process, answer, program](int status, QProcess::ExitStatus how) {
                     if (how == QProcess::NormalExit && status == 0) {
                       answer({});
                     } else {
                       QString reason = lastLine(process->readAllStandardError());
                       if (reason.isEmpty()) {
                         reason = how == QProcess::NormalExit
                                      ? QString("%1 exited with status %2").arg(program).arg(status)
                                      : QString("%1 crashed").arg(program);
                       }
                       answer(std::unexpected(heatmap::Error(utf8(reason))));
                     }
                     process->deleteLater();
                   });
  // Still running: the page is with a browser that the opener waits for. Whatever it says
  // from now on is no answer to this click.
  QTimer::singleShot(patience, process, [answer] { answer({}); });
  process->start(program, {url.toString(QUrl::FullyEncoded)});
}

}  // namespace desktop
