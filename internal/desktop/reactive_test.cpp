#include "internal/desktop/reactive.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

namespace desktop {
namespace {

void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

TEST(Effect, RunsAgainOnlyForRealChangesOfTrackedReads) {
  QObject owner;
  QProperty<int> a(1), b(10), c(100);
  std::vector<int> seen;
  effect(&owner,
         [&] { seen.push_back(a.value() + b.value() + untracked([&] { return c.value(); })); });
  ASSERT_EQ(seen, std::vector<int>{111});

  a = 1;  // equal: nothing
  EXPECT_EQ(seen.size(), 1u);
  c = 200;  // read untracked: nothing
  EXPECT_EQ(seen.size(), 1u);
  b = 20;
  EXPECT_EQ(seen, (std::vector<int>{111, 221}));
  a = 2;  // the untracked read still sees the current value
  EXPECT_EQ(seen, (std::vector<int>{111, 221, 222}));
}

TEST(Effect, FollowsOnlyTheCellsReadOnTheLatestRun) {
  QObject owner;
  QProperty<bool> useA(true);
  QProperty<int> a(1), b(2);
  int runs = 0;
  effect(&owner, [&] {
    ++runs;
    (void)(useA.value() ? a.value() : b.value());
  });
  b = 3;
  EXPECT_EQ(runs, 1);  // b was not read
  useA = false;
  EXPECT_EQ(runs, 2);
  a = 5;
  EXPECT_EQ(runs, 2);  // a is no longer read
  b = 4;
  EXPECT_EQ(runs, 3);
}

TEST(Effect, StopsWithItsOwnerAndIgnoresReadsOutsideEffects) {
  QProperty<int> a(1);
  int runs = 0;
  {
    QObject owner;
    effect(&owner, [&] {
      ++runs;
      (void)a.value();
    });
    a = 2;
    EXPECT_EQ(runs, 2);
  }
  a = 3;
  EXPECT_EQ(runs, 2);
  (void)a.value();  // no effect is computing: nothing recorded anywhere
}

TEST(Effect, CanWriteCellsThatOtherEffectsRead) {
  QObject owner;
  QProperty<int> source(1), derived(0);
  std::vector<int> seen;
  effect(&owner, [&] { seen.push_back(derived.value()); });
  effect(&owner, [&] { derived = source.value() * 2; });
  source = 5;
  EXPECT_EQ(seen, (std::vector<int>{0, 2, 10}));
}

struct pair {
  int first = 0;
  std::string second;
  friend bool operator==(const pair&, const pair&) = default;
};

TEST(Watch, CallsOnceAtStartThenOnlyWhenSomeFieldDiffers) {
  QObject owner;
  QProperty<int> first(1);
  QProperty<std::string> second("x");
  QProperty<int> other(0);
  std::vector<pair> calls;
  watch(
      &owner,
      [&] {
        return pair{first.value(), second.value()};
      },
      [&](const pair& p) {
        calls.push_back(p);
        (void)other.value();  // the callback is untracked
      });
  ASSERT_EQ(calls.size(), 1u);
  second = "x";
  other = 7;
  EXPECT_EQ(calls.size(), 1u);
  first = 2;
  first = 1;  // differs from the last value reported, {2, "x"}
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1], (pair{2, "x"}));
  EXPECT_EQ(calls[2], (pair{1, "x"}));
}

TEST(Watch, RecomputingToTheSameValueCallsNothing) {
  QObject owner;
  QProperty<int> a(3), b(4);
  int calls = 0;
  // The sum stays 7 while a and b trade values.
  watch(
      &owner, [&] { return a.value() + b.value(); }, [&](int) { ++calls; });
  Qt::beginPropertyUpdateGroup();
  a = 4;
  b = 3;
  Qt::endPropertyUpdateGroup();
  EXPECT_EQ(calls, 1);  // the start only
  a = 5;                // sum 9
  b = 2;                // sum 7 again, which differs from the last value reported
  EXPECT_EQ(calls, 3);
}

TEST(CellRef, AFieldWritesItsRecordBackWithOnlyThatFieldChanged) {
  struct pair {
    double number = 1;
    bool flag = false;
    bool operator==(const pair&) const = default;
  };
  QObject owner;
  QProperty<pair> record;
  cellRef<double> number(record, &pair::number);
  std::vector<double> seen;
  int recordRuns = 0;
  effect(&owner, [&] { seen.push_back(number.value()); });
  effect(&owner, [&] {
    (void)record.value();
    ++recordRuns;
  });

  number = 1;  // the record stays equal: nothing runs
  EXPECT_EQ(recordRuns, 1);
  number = 5;
  EXPECT_EQ(record.value(), (pair{5, false}));
  EXPECT_EQ(seen, (std::vector<double>{1, 5}));
  EXPECT_EQ(recordRuns, 2);

  record = pair{5, true};  // another field: the field's readers run, with the same value
  EXPECT_EQ(number.valueBypassingBindings(), 5);
  cellRef<bool> flag(record, &pair::flag);
  flag = false;
  EXPECT_EQ(record.value(), (pair{5, false}));
}

TEST(Regions, ConditionalSwapsItsSubtreesInsideTheParentLayout) {
  QWidget host;
  auto* column = new QVBoxLayout(&host);
  column->setSpacing(6);
  column->addWidget(new QLabel("before"));
  QProperty<bool> sample(true);
  QProperty<int> unrelated(0);
  int builds = 0;
  QLabel* badge = nullptr;
  QBoxLayout* inner = conditional(
      column, [&] { return sample.value(); },
      [&](QBoxLayout* l) {
        ++builds;
        (void)unrelated.value();  // builders are untracked
        badge = new QLabel("badge");
        l->addWidget(badge);
      },
      [&](QBoxLayout* l) {
        ++builds;
        l->addWidget(new QLabel("button"));
        l->addWidget(new QLabel("second"));
      });
  column->addWidget(new QLabel("after"));

  EXPECT_EQ(inner->direction(), column->direction());
  EXPECT_EQ(inner->spacing(), 6);
  EXPECT_EQ(column->indexOf(inner), 1);  // at the point of the call, not at the end
  ASSERT_EQ(inner->count(), 1);
  QPointer<QLabel> old = badge;
  EXPECT_EQ(badge->parentWidget(), &host);  // no box of its own

  unrelated = 1;
  sample = true;
  EXPECT_EQ(builds, 1);
  sample = false;
  EXPECT_EQ(builds, 2);
  ASSERT_EQ(inner->count(), 2);
  EXPECT_EQ(qobject_cast<QLabel*>(inner->itemAt(0)->widget())->text(), "button");
  settle();
  EXPECT_TRUE(old.isNull());
  sample = true;
  EXPECT_EQ(inner->count(), 1);
  EXPECT_EQ(builds, 3);
}

TEST(Regions, ReactiveRegionRebuildsWholeAndStopsTheEffectsItDiscards) {
  QWidget host;
  auto* row = new QHBoxLayout(&host);
  QProperty<int> count(2);
  QProperty<QString> name("a");
  int regionBuilds = 0, labelRuns = 0;
  region(row, [&](QBoxLayout* l) {
    ++regionBuilds;
    for (int i = 0; i < count.value(); ++i) {
      auto* label = new QLabel;
      l->addWidget(label);
      // Reads `name` inside the label's own effect, not the region's; it also reads `count`,
      // which the region is about to rebuild on.
      bindText(label, [&] {
        ++labelRuns;
        return name.value() + QString::number(count.value());
      });
    }
  });
  ASSERT_EQ(row->itemAt(0)->layout()->count(), 2);
  name = "b";
  EXPECT_EQ(regionBuilds, 1);
  EXPECT_EQ(labelRuns, 4);
  QPointer<QLabel> discarded = qobject_cast<QLabel*>(row->itemAt(0)->layout()->itemAt(0)->widget());
  EXPECT_EQ(discarded->text(), "b2");

  // The discarded labels live on until the event loop deletes them, but once discarded no
  // change reaches their effects: a change of `name` runs only the three new labels.
  count = 3;
  EXPECT_EQ(regionBuilds, 2);
  ASSERT_FALSE(discarded.isNull());
  const QString shownWhenDiscarded = discarded->text();
  const int runsBefore = labelRuns;
  name = "c";
  EXPECT_EQ(labelRuns - runsBefore, 3);
  ASSERT_FALSE(discarded.isNull());
  EXPECT_EQ(discarded->text(), shownWhenDiscarded);
  EXPECT_EQ(qobject_cast<QLabel*>(row->itemAt(0)->layout()->itemAt(0)->widget())->text(), "c3");

  for (int n : {1, 4}) {
    count = n;
    settle();
  }
  EXPECT_TRUE(discarded.isNull());
  EXPECT_EQ(regionBuilds, 4);
  EXPECT_EQ(row->itemAt(0)->layout()->count(), 4);
  EXPECT_EQ(host.findChildren<QLabel*>().size(), 4u);
}

}  // namespace
}  // namespace desktop
