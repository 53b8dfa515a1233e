// The Qt front end on Qt's offscreen platform: real widgets, timers and event loops. Every box
// that the program opens is found and closed by the test from a timer, the way a user would.
#include "ui/qt/qt_front_end.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <vector>

#include "align/aligner.h"
#include "align/log_file.h"
#include "testing/special_platform.h"
#include "tests/test_support.h"
#include "ui/about_dialog.h"
#include "ui/progress_view.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::FilesBelow;
using testing::TempDir;
using testing::WriteFile;

const QString kLabel = QString::fromLatin1(ProgressView::kLabelText);

// Calls act on the first widget that find returns, as soon as there is one; gives up after a
// few seconds (a box that never came leaves act uncalled, which the test then notices).
void WhenShown(std::function<QWidget*()> find, std::function<void(QWidget*)> act,
               int triesLeft = 250) {
  QTimer::singleShot(20, [=] {
    if (QWidget* widget = find()) {
      act(widget);
    } else if (triesLeft > 0) {
      WhenShown(find, act, triesLeft - 1);
    }
  });
}

// Stop requests stay with the test that made them (the real one is for the whole process), what
// is printed is kept in err and out; the pauses are taken as the real ones.
class StoppablePlatform : public SpecialPlatform {
 public:
  StoppablePlatform() {
    sleepForReal = true;
    capturePrints = true;
  }
};

QWidget* MessageBox() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

QWidget* AboutBox() {
  auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  return box != nullptr && box->windowTitle() == QLatin1String(AboutDialog::kCaption) ? box
                                                                                       : nullptr;
}

// Which box a stop request meets, and what the program must end with then.
enum class OpenBox { kUsage, kDataCorrupted, kAboutDuringTransfer };

}  // namespace

class QtFrontEndTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    platform.stopRequested = false;
    platform.err.clear();
    tmp = std::make_unique<TempDir>();
    src = *tmp / "src";
    dst = *tmp / "dst";
    fs::create_directories(src);
    outcome = AlignmentOutcome::kAborted;
  }
  void cleanup() { tmp.reset(); }

  void messageBoxesCarryTextIconAndCaption_data() {
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("boxIcon");
    QTest::newRow("usage") << static_cast<int>(MessageIcon::kInformation)
                           << "Usare: corvata -source <sourcedir> -target <targetdir>\n"
                              "Opzioni: -log  genera file di log\n"
                           << "Usare: corvata -source <sourcedir> -target <targetdir>\n"
                              "Opzioni: -log  genera file di log"
                           << static_cast<int>(QMessageBox::Information);
    QTest::newRow("error") << static_cast<int>(MessageIcon::kError)
                           << "Empty source or target directory."
                           << "Empty source or target directory."
                           << static_cast<int>(QMessageBox::Critical);
  }
  void messageBoxesCarryTextIconAndCaption() {
    QFETCH(int, icon);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(int, boxIcon);
    QtFrontEnd frontEnd(platform);
    bool seen = false;
    WhenShown(MessageBox, [&](QWidget* widget) {
      auto* box = static_cast<QMessageBox*>(widget);
      seen = true;
      box->close();
      QCOMPARE(box->text(), shown);
      QCOMPARE(box->textFormat(), Qt::PlainText);
      QCOMPARE(static_cast<int>(box->icon()), boxIcon);
      QCOMPARE(box->windowTitle(), QStringLiteral("corvata"));
      QVERIFY(box->button(QMessageBox::Ok) != nullptr);
    });
    frontEnd.ShowMessage(text.toStdString(), static_cast<MessageIcon>(icon));
    QVERIFY(seen);
  }

  void windowOpensCentredWithItsLabelAndTheDotsAdvanceDuringATransfer() {
    WriteTree(40);  // 40 pauses of 50 ms: several ticks of timer 2
    QtFrontEnd frontEnd(platform);
    std::set<QString> labels;
    std::set<QString> statuses;
    std::vector<int> barValues;
    QRect geometry;
    Qt::WindowFlags flags;
    QString firstLabel;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      QDialog* window = frontEnd.progressWindow();
      if (window == nullptr || !window->isVisible()) return;
      auto* label = window->findChild<QLabel*>(QStringLiteral("label"));
      auto* bar = window->findChild<QProgressBar*>(QStringLiteral("bar"));
      auto* status = window->findChild<QLabel*>(QStringLiteral("status"));
      if (firstLabel.isEmpty()) {
        firstLabel = label->text();
        geometry = window->geometry();
        flags = window->windowFlags();
        QVERIFY(!window->windowIcon().isNull());
        QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
        // The bar below the label, the line below the bar, all inside the window.
        QVERIFY(bar->geometry().top() >= label->geometry().bottom());
        QVERIFY(status->geometry().top() >= bar->geometry().bottom());
        QVERIFY(window->rect().contains(status->geometry()));
        QVERIFY(window->rect().contains(label->geometry()));
        // The label's words, the bar and the line start at one edge: the label's leading blank
        // lies to the left of it.
        QCOMPARE(label->margin(), 0);
        QCOMPARE(label->indent(), -1);
        QCOMPARE(label->frameWidth(), 0);
        QCOMPARE(
            label->geometry().left() + label->fontMetrics().horizontalAdvance(QLatin1Char(' ')),
            bar->geometry().left());
        QCOMPARE(status->geometry().left(), bar->geometry().left());
        QCOMPARE(status->margin(), 0);
      }
      labels.insert(label->text());
      statuses.insert(status->text());
      if (bar->maximum() == 40) barValues.push_back(bar->value());
    });
    watch.start(20);
    Align(frontEnd);
    watch.stop();

    QCOMPARE(outcome, AlignmentOutcome::kOk);
    QCOMPARE(FilesBelow(dst).size(), std::size_t{40});
    QCOMPARE(firstLabel, kLabel);
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    DialogUnits units(ProgressWindowFont());
    QCOMPARE(geometry.size(), units.Size(150, 44) + QSize(2, 2));
    // The bar counted the files up, and the line said how many and, after three, how long.
    QVERIFY(barValues.size() >= 3);
    QVERIFY(std::is_sorted(barValues.begin(), barValues.end()));
    QVERIFY(barValues.back() > barValues.front());
    bool counted = false;
    bool estimated = false;
    for (const QString& status : statuses) {
      if (status.contains(QStringLiteral(" of 40 files"))) counted = true;
      if (status.contains(QStringLiteral(" of 40 files, about "))) estimated = true;
    }
    QVERIFY(counted);
    QVERIFY(estimated);
    QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    QVERIFY2((geometry.center() - screenCentre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("window centre %1,%2")
                            .arg(geometry.center().x())
                            .arg(geometry.center().y())));
    // The transfer pumped the events: the dots moved while it ran.
    QVERIFY(labels.count(kLabel + QStringLiteral(".")) == 1);
    QVERIFY(labels.count(kLabel + QStringLiteral("..")) == 1);
  }

  void dataCorruptedBoxOpensOverTheWindowAndEndsTheRun() {
    WriteTree(2);
    WriteFile(src + "/fgprint.txt", "1");
    QtFrontEnd frontEnd(platform);
    bool seen = false;
    WhenShown(MessageBox, [&](QWidget* widget) {
      auto* box = static_cast<QMessageBox*>(widget);
      seen = true;
      QString text = box->text();
      QMessageBox::Icon icon = box->icon();
      QString caption = box->windowTitle();
      QWidget* parent = box->parentWidget();
      box->button(QMessageBox::Ok)->click();
      QCOMPARE(text, QStringLiteral("Data corrupted!"));
      QCOMPARE(icon, QMessageBox::Critical);
      QCOMPARE(caption, QStringLiteral("corvata"));
      QCOMPARE(parent, frontEnd.progressWindow());
    });
    Align(frontEnd);
    QVERIFY(seen);
    QCOMPARE(outcome, AlignmentOutcome::kFingerprintMismatch);
    QVERIFY(FilesBelow(dst).empty());
  }

  // With a window, a file that failed and an abort are lines on standard error, as on a
  // console, and no box is shown for them.
  void failuresAndAbortsGoToStandardErrorWithoutABox_data() {
    QTest::addColumn<bool>("missingSource");
    QTest::newRow("a file that failed") << false;
    QTest::newRow("a missing source") << true;
  }
  void failuresAndAbortsGoToStandardErrorWithoutABox() {
    QFETCH(bool, missingSource);
    WriteTree(3);
    // A directory where the file is to go: that file cannot be aligned.
    WriteFile(dst + "/f1/inside", "x");
    if (missingSource) fs::remove_all(src);
    QtFrontEnd frontEnd(platform);
    bool seen = false;
    QTimer guard;  // lives no longer than this test
    QObject::connect(&guard, &QTimer::timeout, [&] {
      if (QWidget* box = MessageBox()) {
        seen = true;
        box->close();
      }
    });
    guard.start(20);
    Align(frontEnd);
    QVERIFY(!seen);
    if (missingSource) {
      QCOMPARE(outcome, AlignmentOutcome::kAborted);
      QCOMPARE(QString::fromStdString(platform.err),
               QString::fromStdString("Align error. Source directory " + src + " not found.\n"));
    } else {
      QCOMPARE(outcome, AlignmentOutcome::kNotAligned);
      const std::string& err = platform.err;
      QVERIFY2(err.find(testing::Native(dst + "/f1") + " not aligned") != std::string::npos,
               err.c_str());
      QVERIFY2(std::count(err.begin(), err.end(), '\n') == 1, err.c_str());
      QCOMPARE(err.back(), '\n');
    }
  }

  void aboutBoxFromTheContextMenuHaltsTheTransferUntilItCloses() {
    WriteTree(40);
    QtFrontEnd frontEnd(platform);
    std::size_t copiedWhenOpened = 0, copiedBeforeClosing = 0;
    bool menuSeen = false, boxSeen = false;

    // A right click on the window, once the transfer is under way.
    QTimer::singleShot(300, [&] {
      QDialog* window = frontEnd.progressWindow();
      QVERIFY(window != nullptr);
      QPoint at(5, 5);
      QCoreApplication::postEvent(
          window, new QContextMenuEvent(QContextMenuEvent::Mouse, at, window->mapToGlobal(at)));
    });
    WhenShown([] { return QApplication::activePopupWidget(); },
              [&](QWidget* widget) {
                auto* menu = qobject_cast<QMenu*>(widget);
                QVERIFY(menu != nullptr);
                QCOMPARE(menu->actions().size(), 1);
                QAction* entry = menu->actions().first();
                QCOMPARE(entry->text(), QStringLiteral("&Informazioni su corvata..."));
                menuSeen = true;
                menu->setActiveAction(entry);
                QTest::keyClick(menu, Qt::Key_Return);
              });
    WhenShown(
        [] {
          auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
          return box != nullptr && box->windowTitle() == QLatin1String(AboutDialog::kCaption)
                     ? box
                     : nullptr;
        },
        [&](QWidget* box) {
          boxSeen = true;
          copiedWhenOpened = FilesBelow(dst).size();
          QStringList texts;
          bool iconShown = false;
          for (auto* label : box->findChildren<QLabel*>()) {
            texts << label->text();
            if (!label->pixmap().isNull()) iconShown = true;
          }
          QVERIFY(texts.contains(QStringLiteral("corvata Version 1.0")));
          QVERIFY(iconShown);
          auto buttons = box->findChildren<QPushButton*>();
          QCOMPARE(buttons.size(), 1);
          QCOMPARE(buttons.first()->text(), QStringLiteral("OK"));
          QVERIFY(buttons.first()->isDefault());
          QCOMPARE(box->parentWidget(), frontEnd.progressWindow());
          // While the box is open the transfer waits.
          QTimer::singleShot(400, [&, box] {
            copiedBeforeClosing = FilesBelow(dst).size();
            QTest::keyClick(box, Qt::Key_Return);  // the default button
          });
        });
    Align(frontEnd);

    QVERIFY(menuSeen);
    QVERIFY(boxSeen);
    QVERIFY(copiedWhenOpened < 40);
    QCOMPARE(copiedBeforeClosing, copiedWhenOpened);
    QCOMPARE(FilesBelow(dst).size(), std::size_t{40});
    QCOMPARE(outcome, AlignmentOutcome::kOk);
  }

  void closingTheWindowStopsTheRunAtTheNextFile_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("close request") << false;
    QTest::newRow("Escape") << true;
  }
  void closingTheWindowStopsTheRunAtTheNextFile() {
    QFETCH(bool, escape);
    WriteTree(40);
    QtFrontEnd frontEnd(platform);
    bool stillShown = false;
    QTimer::singleShot(300, [&] {
      QDialog* window = frontEnd.progressWindow();
      QVERIFY(window != nullptr);
      if (escape) {
        QTest::keyClick(window, Qt::Key_Escape);
      } else {
        window->close();
      }
      // The window stays until the run, which asked to stop, ends it.
      stillShown = window->isVisible();
    });
    Align(frontEnd);

    QVERIFY(platform.stopRequested);
    QVERIFY(stillShown);
    QCOMPARE(outcome, AlignmentOutcome::kAborted);
    QVERIFY(FilesBelow(dst).size() < 40);
  }

  // A signal only notes the stop; the open box must notice it by itself and close, or an
  // unattended program waits for ever. The run ends as it would have: the mismatch stays a
  // mismatch, a transfer stops at the next file.
  void stopRequestClosesTheOpenBox_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("expected");
    QTest::newRow("usage box") << static_cast<int>(OpenBox::kUsage) << -1;
    QTest::newRow("Data corrupted!") << static_cast<int>(OpenBox::kDataCorrupted)
                                     << static_cast<int>(AlignmentOutcome::kFingerprintMismatch);
    QTest::newRow("About box") << static_cast<int>(OpenBox::kAboutDuringTransfer)
                               << static_cast<int>(AlignmentOutcome::kAborted);
  }
  void stopRequestClosesTheOpenBox() {
    QFETCH(int, which);
    QFETCH(int, expected);
    const auto box = static_cast<OpenBox>(which);
    WriteTree(box == OpenBox::kDataCorrupted ? 2 : 40);
    if (box == OpenBox::kDataCorrupted) WriteFile(src + "/fgprint.txt", "1");
    QtFrontEnd frontEnd(platform);
    bool seen = false, closedByTheTest = false;
    qint64 closedAfterMs = -1;
    QElapsedTimer sinceStop;
    if (box == OpenBox::kAboutDuringTransfer) {
      QTimer::singleShot(300, [&] { frontEnd.ShowAboutBox(); });
    }
    QPointer<QWidget> open;
    WhenShown(box == OpenBox::kAboutDuringTransfer ? AboutBox : MessageBox, [&](QWidget* widget) {
      seen = true;
      open = widget;
      platform.stopRequested = true;
      sinceStop.start();
      // A box that stays open is closed here after a while, so that the test fails, not hangs.
      QTimer::singleShot(3000, [&] {
        if (open && open->isVisible()) {
          closedByTheTest = true;
          qobject_cast<QDialog*>(open.data())->done(0);
        }
      });
    });
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (seen && closedAfterMs < 0 && (!open || !open->isVisible())) {
        closedAfterMs = sinceStop.elapsed();
      }
    });
    watch.start(5);
    if (box == OpenBox::kUsage) {
      frontEnd.ShowMessage("Usare: corvata\n", MessageIcon::kInformation);
    } else {
      Align(frontEnd);
    }
    if (closedAfterMs < 0 && seen && (!open || !open->isVisible())) {
      closedAfterMs = sinceStop.elapsed();
    }
    watch.stop();

    QVERIFY(seen);
    QVERIFY(!closedByTheTest);
    QVERIFY2(closedAfterMs >= 0 && closedAfterMs < 1000, qPrintable(QString::number(closedAfterMs)));
    if (expected >= 0) QCOMPARE(static_cast<int>(outcome), expected);
    if (box == OpenBox::kAboutDuringTransfer) QVERIFY(FilesBelow(dst).size() < 40);
  }

  void noBoxIsShownOnceAStopWasRequested() {
    QtFrontEnd frontEnd(platform);
    platform.stopRequested = true;
    bool seen = false;
    QTimer guard;  // lives no longer than this test
    QObject::connect(&guard, &QTimer::timeout, [&] {
      if (QWidget* box = MessageBox()) {
        seen = true;
        box->close();
      }
    });
    guard.start(20);
    frontEnd.ShowMessage("Data corrupted!", MessageIcon::kError);
    QVERIFY(!seen);
  }

  void programIconHasBothSizes() {
    QIcon icon = ProgramIcon();
    QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
    QVERIFY(icon.availableSizes().contains(QSize(32, 32)));
    QVERIFY(!icon.pixmap(32, 32).isNull());
  }

 private:
  void WriteTree(int files) {
    WriteFile(src + "/vs.txt", "1");
    for (int i = 1; i < files; ++i) WriteFile(src + "/f" + std::to_string(i), "x");
  }
  // The alignment of src into dst in the front end's view, as the alignment mode runs it; its
  // outcome kept here.
  void Align(QtFrontEnd& frontEnd) {
    AlignmentOptions options;
    options.checkFingerprint = true;
    options.sourceDir = src;
    options.targetDir = dst;
    LogFile closedLog;
    QVERIFY(frontEnd.OpenProgressView());
    // Shown before the work starts.
    QVERIFY(frontEnd.progressWindow() != nullptr && frontEnd.progressWindow()->isVisible());
    outcome = Aligner(platform, closedLog, frontEnd).Run(options).outcome;
    frontEnd.CloseProgressView();
    QCOMPARE(frontEnd.progressWindow(), nullptr);
  }

  StoppablePlatform platform;
  AlignmentOutcome outcome = AlignmentOutcome::kAborted;
  std::unique_ptr<TempDir> tmp;
  std::string src;
  std::string dst;
};

}  // namespace corvata

QTEST_MAIN(corvata::QtFrontEndTest)
#include "qt_front_end_test.moc"
