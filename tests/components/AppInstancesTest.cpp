// The single-instance guard: the hand-over between two guards in one process, and the program
// itself started as several processes.
#include "app/components/AppInstances.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Only a guard against a hang: every wait ends as soon as what it waits for has happened.
constexpr int GuardMs = 15000;

QString LockFileOf(const QString& program) {
  return QDir(QDir::tempPath()).filePath(TJvAppInstances::InstanceKey(program) + QStringLiteral(".lock"));
}

// One copy of the program, started from `path`.
class Copy {
 public:
  explicit Copy(QString path) : path_(std::move(path)) {
    process_.setProgram(path_);
    process_.setArguments({QStringLiteral("--handed-over")});
    process_.start();
    process_.waitForStarted(GuardMs);
  }
  ~Copy() { Kill(); }

  // Until this copy holds the guard of its path (the lock names its pid); false if it ended.
  bool BecomesFirst() {
    return QTest::qWaitFor([&] { return process_.state() == QProcess::NotRunning || HoldsTheLock(); }, GuardMs) &&
           HoldsTheLock();
  }

  bool HoldsTheLock() const {
    QLockFile lock(LockFileOf(path_));
    qint64 pid = 0;
    QString host, application;
    return process_.state() == QProcess::Running && lock.getLockInfo(&pid, &host, &application) &&
           pid == process_.processId();
  }

  // Until it ends; true if it ended by itself with exit code 0.
  bool EndsQuietly() {
    const bool ended = process_.state() == QProcess::NotRunning || process_.waitForFinished(GuardMs);
    return ended && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
  }

  bool Running() const { return process_.state() != QProcess::NotRunning; }

  void Kill() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(GuardMs);  // reaps it, so its pid is really gone
    }
  }

 private:
  QString path_;
  QProcess process_;
};

// The program copied to `folder` (created as needed), so each test has a path of its own.
QString CopyOfTheProgram(const QString& folder) {
  QDir().mkpath(folder);
  const QString path = QDir(folder).filePath(QStringLiteral("tarvix-backup"));
  QFile::copy(QStringLiteral(TARVIX_BACKUP_PATH), path);
  return path;
}

}  // namespace

class AppInstancesTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

 private slots:
  void keyIgnoresCaseButNotThePath() {
    const QString key = TJvAppInstances::InstanceKey(QStringLiteral("/opt/Shop/Backup/tool"));
    QCOMPARE(TJvAppInstances::InstanceKey(QStringLiteral("/OPT/shop/backup/TOOL")), key);
    QCOMPARE(TJvAppInstances::InstanceKey(QStringLiteral("/opt/Shop/Other/../Backup/tool")), key);
    QVERIFY(TJvAppInstances::InstanceKey(QStringLiteral("/opt/Shop/Backup2/tool")) != key);
    QVERIFY(TJvAppInstances::InstanceKey(QStringLiteral("/opt/Shop/Backup/tool2")) != key);
  }

  // A later copy hands its arguments to the first and asks it to come to the front, once.
  void handOverReachesTheFirstCopy() {
    const QString path = dir_.filePath(QStringLiteral("handover/tool"));
    TJvAppInstances first(nullptr, path);
    QStringList handed;
    int activations = 0;
    connect(&first, &TJvAppInstances::CmdLineReceived, this, [&](const QStringList& a) { handed = a; });
    first.SetActivateHandler([&] { ++activations; });
    QVERIFY(first.Check({}));

    // The later copy blocks in Check(), so it runs beside this thread's event loop.
    std::atomic<int> later{-1};
    std::thread copy([&] {
      TJvAppInstances second(nullptr, path);
      later = second.Check({QStringLiteral("alpha"), QStringLiteral("beta gamma")}) ? 1 : 0;
    });
    const bool ended = QTest::qWaitFor([&] { return later >= 0 && activations > 0; }, GuardMs);
    copy.join();
    QVERIFY(ended);
    QCOMPARE(later.load(), 0);
    QCOMPARE(handed, (QStringList{QStringLiteral("alpha"), QStringLiteral("beta gamma")}));
    QCOMPARE(activations, 1);
  }

  void secondCopyOfTheProgramEnds() {
    const QString path = CopyOfTheProgram(dir_.filePath(QStringLiteral("one")));
    Copy first(path);
    QVERIFY(first.BecomesFirst());
    Copy second(path);
    QVERIFY(second.EndsQuietly());
    QVERIFY(first.HoldsTheLock());
  }

  void copiesFromOtherPathsRunSideBySide() {
    const QString lower = CopyOfTheProgram(dir_.filePath(QStringLiteral("shop")));
    const QString upper = CopyOfTheProgram(dir_.filePath(QStringLiteral("SHOP")));
    const QString other = CopyOfTheProgram(dir_.filePath(QStringLiteral("other")));
    Copy first(lower);
    QVERIFY(first.BecomesFirst());
    Copy elsewhere(other);
    QVERIFY(elsewhere.BecomesFirst());
    // The same folder spelt in other case: two files on this file system, one on Windows.
    Copy sameInOtherCase(upper);
    QVERIFY(sameInOtherCase.EndsQuietly());
    QVERIFY(first.HoldsTheLock() && elsewhere.HoldsTheLock());
  }

  void copiesStartedTogetherHaveOneFirst() {
    const QString path = CopyOfTheProgram(dir_.filePath(QStringLiteral("together")));
    for (int round = 0; round < 3; ++round) {
      std::vector<std::unique_ptr<Copy>> copies;
      for (int i = 0; i < 3; ++i) {
        copies.push_back(std::make_unique<Copy>(path));
      }
      int running = 0;
      QVERIFY(QTest::qWaitFor(
          [&] {
            running = 0;
            for (auto& c : copies) {
              running += c->Running();
            }
            return running <= 1;
          },
          GuardMs));
      QCOMPARE(running, 1);
      int holders = 0;
      for (auto& c : copies) {
        if (c->Running()) {
          holders += c->HoldsTheLock();
        } else {
          QVERIFY(c->EndsQuietly());
        }
      }
      QCOMPARE(holders, 1);
    }
  }

  void lockOfAKilledCopyDoesNotBlock() {
    const QString path = CopyOfTheProgram(dir_.filePath(QStringLiteral("killed")));
    Copy crashed(path);
    QVERIFY(crashed.BecomesFirst());
    crashed.Kill();
    QVERIFY(QFile::exists(LockFileOf(path)));

    Copy next(path);
    QVERIFY(next.BecomesFirst());
    Copy later(path);
    QVERIFY(later.EndsQuietly());
  }

  void lockWithoutOwnerDoesNotBlock() {
    const QString path = CopyOfTheProgram(dir_.filePath(QStringLiteral("ownerless")));
    // What a crash between creating the lock file and writing into it leaves.
    QFile empty(LockFileOf(path));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();

    Copy next(path);
    QVERIFY(next.BecomesFirst());
  }
};

QTEST_MAIN(AppInstancesTest)
#include "AppInstancesTest.moc"
