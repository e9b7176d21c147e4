// opener_test.cpp: the browser opener run as a real process, a stand-in xdg-open on PATH.
#include "internal/desktop/opener.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <optional>

#include "demo_csv.h"
#include "internal/desktop/studio.h"

namespace desktop {
namespace {

// Puts a folder with an `xdg-open` of the test's making first on PATH, and catches what the
// test process itself writes to standard error meanwhile.
class Opener : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    path = qgetenv("PATH");
    qputenv("PATH", folder.path().toLocal8Bit() + ":" + path);
    ASSERT_TRUE(caught.open());
    saved = ::dup(2);
    ASSERT_GE(saved, 0);
    ASSERT_GE(::dup2(caught.handle(), 2), 0);
  }

  void TearDown() override {
    restoreStderr();
    qputenv("PATH", path);
  }

  void restoreStderr() {
    if (saved < 0) return;
    ::dup2(saved, 2);
    ::close(saved);
    saved = -1;
  }

  // What reached the test's standard error.
  QByteArray stderrText() {
    restoreStderr();
    caught.seek(0);
    return caught.readAll();
  }

  void script(const QByteArray& body) {
    QFile file(folder.filePath("xdg-open"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  // The outcome of one open, waited for.
  std::optional<std::expected<void, heatmap::Error>> open(
      std::chrono::milliseconds patience = std::chrono::seconds(10)) {
    std::optional<std::expected<void, heatmap::Error>> outcome;
    int answers = 0;
    openInBrowser(
        QUrl("https://example.org/a b"),
        [&](std::expected<void, heatmap::Error> o) {
          outcome = std::move(o);
          ++answers;
        },
        patience);
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(answers, 1);
    return outcome;
  }

  QTemporaryDir folder, empty;
  QTemporaryFile caught;
  QByteArray path;
  int saved = -1;
};

TEST_F(Opener, TellsFailureByStatusAndKeepsTheOutputOffStderr) {
  struct Case {
    const char* name;
    QByteArray body;
    const char* error;  // nullptr: opened
  };
  const Case cases[] = {
      {"no browser, much said",
       "for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16; do echo \"line $i\" >&2; done\n"
       "echo 'to stdout'\n"
       "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n",
       "xdg-open: no method available for opening 'https://example.org/a%20b'"},
      {"silent failure", "exit 4\n", "/xdg-open exited with status 4"},
      {"opened", "echo opened >&2\nexit 0\n", nullptr},
      {"killed", "kill -9 $$\n", "/xdg-open crashed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script(c.body);
    const auto outcome = open();
    ASSERT_TRUE(outcome.has_value());
    if (c.error == nullptr) {
      EXPECT_TRUE(outcome->has_value());
    } else {
      ASSERT_FALSE(outcome->has_value());
      EXPECT_TRUE(QString::fromStdString(outcome->error().Message).endsWith(c.error))
          << outcome->error().Message;
    }
  }
  EXPECT_EQ(stderrText(), QByteArray());
}

// An opener that waits for its browser has opened the page; its end much later is not heard.
TEST_F(Opener, OneStillRunningHasOpened) {
  script("sleep 2\nexit 1\n");
  QElapsedTimer clock;
  clock.start();
  const auto outcome = open(std::chrono::milliseconds(200));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->has_value());
  EXPECT_LT(clock.elapsed(), 1500);
}

// The attribution link's failure reaches the status line with the opener's own words.
TEST_F(Opener, StudioReportsTheFailure) {
  script("echo 'Can not find a browser' >&2\nexit 3\n");
  auto made = studio::make(demoCSV, systemPlatform());
  ASSERT_TRUE(made.has_value());
  studio& s = **made;
  s.openSource(QUrl("https://example.org/"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return s.status.value().failed; }, 5000));
  EXPECT_EQ(s.status.value(), (notice{"无法打开来源页面：Can not find a browser", "", true}));
  EXPECT_EQ(stderrText(), QByteArray());
}

TEST_F(Opener, WithoutXdgOpenQtIsAsked) {
  ASSERT_TRUE(empty.isValid());
  qputenv("PATH", empty.path().toLocal8Bit());
  // Offscreen, Qt has no way to open a page.
  const auto outcome = open();
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->has_value());
  EXPECT_EQ(outcome->error().Message, "no application opens https://example.org/a%20b");
}

}  // namespace
}  // namespace desktop
