#include "ui/qt/qt_front_end.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "ui/about_dialog.h"
#include "ui/progress_estimate.h"

namespace corvata {
namespace {

constexpr char kCaption[] = "corvata";
// The window system draws no frame; the window draws its own one-pixel border.
constexpr int kBorder = 1;
// How often an open box looks for a stop request.
constexpr std::chrono::milliseconds kStopPollPeriod{50};
// How long the window may take to be exposed before the work starts anyway: a window system
// that never reports it must not keep the run from starting.
constexpr int kExposeWaitMs = 2000;

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
  QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  baseX_ = (letters / 26 + 1) / 2;
  baseY_ = metrics.height();
}

int DialogUnits::X(int units) const { return (units * baseX_ + 2) / 4; }
int DialogUnits::Y(int units) const { return (units * baseY_ + 4) / 8; }

QFont ProgressWindowFont() {
  if (QFontDatabase::families().contains(QStringLiteral("Verdana"))) {
    return QFont(QStringLiteral("Verdana"), 10);
  }
  QFont font(QStringLiteral("Sans Serif"), 10);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

QIcon ProgramIcon() {
  QIcon icon;
  icon.addFile(QStringLiteral(":/corvata/corvata-16.png"), QSize(16, 16));
  icon.addFile(QStringLiteral(":/corvata/corvata-32.png"), QSize(32, 32));
  return icon;
}

// The popup itself: the label and its dots, the border, and the context menu with the About
// entry (X11 and Wayland windows have no system menu to carry it, as the Windows one does). It
// is sized in dialog units of its font, as the dialog template in ui/win32 sizes the Windows
// window, so that both systems show the same window.
class ProgressWindow : public QDialog {
 public:
  ProgressWindow(Platform& platform, QtFrontEnd& frontEnd)
      : platform_(platform), frontEnd_(frontEnd) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(QString::fromLatin1(kCaption));
    setFont(ProgressWindowFont());
    DialogUnits units(font());
    const QSize client = units.Size(150, 44);
    setFixedSize(client.width() + 2 * kBorder, client.height() + 2 * kBorder);
    label = new QLabel(this);
    label->setObjectName(QStringLiteral("label"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setText(QString::fromLatin1(ProgressView::kLabelText));
    // The label's words start where the bar and the line below it start: its leading blank lies
    // to the left of that edge.
    const int barLeft = kBorder + units.X(5);
    const int labelLeft = barLeft - QFontMetrics(font()).horizontalAdvance(QLatin1Char(' '));
    label->setGeometry(labelLeft, kBorder + units.Y(0), units.X(148) - (labelLeft - kBorder),
                       units.Y(20));
    // Files done of files selected; empty, with no text of its own, until the transfer begins.
    bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("bar"));
    bar->setRange(0, 1);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setGeometry(barLeft, kBorder + units.Y(20), units.X(140), units.Y(8));
    status = new QLabel(this);
    status->setObjectName(QStringLiteral("status"));
    status->setTextFormat(Qt::PlainText);
    status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    status->setGeometry(barLeft, kBorder + units.Y(31), units.X(140), units.Y(11));
    // The window has no owner to centre over: it goes to the middle of the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      move(screen->availableGeometry().center() - rect().center());
    }
    setWindowIcon(ProgramIcon());
    // The label is read back at each dot, so the animation goes on from whatever it shows.
    auto* dots = new QTimer(this);
    QObject::connect(dots, &QTimer::timeout, this, [this] {
      label->setText(Text(ProgressView::NextLabel(label->text().toStdString())));
    });
    dots->start(ProgressView::kDotPeriod);
  }

  QLabel* label;
  QProgressBar* bar;
  QLabel* status;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }

  void contextMenuEvent(QContextMenuEvent* event) override {
    QMenu menu(this);
    QAction* about = menu.addAction(QString::fromLatin1(ProgressView::kAboutEntryText));
    if (menu.exec(event->globalPos()) == about) frontEnd_.ShowAboutBox();
  }

  // Only the run ends the window: ended here, it would leave the run going on unseen. Escape
  // and a close request ask the run to stop instead; it takes the window away when it has.
  void reject() override { platform_.RequestStop(); }
  void closeEvent(QCloseEvent* event) override {
    platform_.RequestStop();
    event->ignore();
  }

 private:
  Platform& platform_;
  QtFrontEnd& frontEnd_;
};

QtFrontEnd::QtFrontEnd(Platform& platform) : platform_(platform) {}
QtFrontEnd::~QtFrontEnd() = default;

void QtFrontEnd::ShowBox(const std::string& text, MessageIcon icon) {
  // A message's closing line end would show as an empty line at the bottom of the box.
  QString shown = Text(text);
  while (shown.endsWith(QLatin1Char('\n'))) shown.chop(1);
  QMessageBox box(icon == MessageIcon::kError ? QMessageBox::Critical : QMessageBox::Information,
                  QString::fromLatin1(kCaption), shown, QMessageBox::Ok, window_.get());
  // The usage text holds "<sourcedir>", which must not be taken for markup.
  box.setTextFormat(Qt::PlainText);
  box.setWindowIcon(ProgramIcon());
  ExecUntilStopped(box);
}

void QtFrontEnd::PumpMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

bool QtFrontEnd::OpenProgressView() {
  window_ = std::make_unique<ProgressWindow>(platform_, *this);
  view_.Open(platform_.MonotonicMillis(), pauseBeforeEachFile());
  window_->show();
  // The work starts once a person can see the window: until then the transfer's pumps would be
  // the window's only chance to be drawn.
  QElapsedTimer waited;
  waited.start();
  while (!window_->windowHandle()->isExposed() && waited.elapsed() < kExposeWaitMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return true;
}

void QtFrontEnd::CloseProgressView() { window_.reset(); }

void QtFrontEnd::TransferStarting(std::size_t files, std::uint64_t bytes) {
  ShowFigures(view_.TransferStarting(files, bytes, platform_.MonotonicMillis()));
}

void QtFrontEnd::FileDone(std::uint64_t bytes, bool) {
  ShowFigures(view_.FileDone(bytes, platform_.MonotonicMillis()));
}

void QtFrontEnd::ShowFigures(const ProgressFigures& figures) {
  if (!window_) return;
  // QProgressBar counts in int: a larger count is scaled down, the fraction kept.
  std::size_t total = figures.total;
  std::size_t done = figures.done;
  while (total > 0x7FFFFFFF) {
    total /= 2;
    done /= 2;
  }
  // An empty selection is no transfer: the bar stays empty rather than full.
  window_->bar->setRange(0, std::max(static_cast<int>(total), 1));
  window_->bar->setValue(static_cast<int>(done));
  window_->status->setText(Text(WindowStatusLine(figures)));
}

void QtFrontEnd::ShowAboutBox() {
  // Laid out from the About dialog template in ui/win32, in dialog units of the box's own font,
  // so that the box looks the same on both systems.
  QDialog box(window_.get());
  box.setWindowTitle(QString::fromLatin1(AboutDialog::kCaption));
  box.setWindowIcon(ProgramIcon());
  DialogUnits units(box.font());
  box.setFixedSize(units.Size(235, 55));
  auto* icon = new QLabel(&box);
  icon->setPixmap(ProgramIcon().pixmap(32, 32));
  icon->setGeometry(units.X(11), units.Y(17), 32, 32);
  auto* text = new QLabel(QString::fromLatin1(AboutDialog::kText), &box);
  text->setTextFormat(Qt::PlainText);
  text->setGeometry(units.X(40), units.Y(10), units.X(119), units.Y(8));
  auto* ok = new QPushButton(QString::fromLatin1(AboutDialog::kButtonText), &box);
  ok->setGeometry(units.X(178), units.Y(7), units.X(50), units.Y(16));
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
  ExecUntilStopped(box);
}

void QtFrontEnd::ExecUntilStopped(QDialog& box) {
  if (platform_.StopRequested()) return;
  // A signal handler may only note the request; it cannot wake the event loop. The box looks
  // for it itself, or it would keep a stopped program waiting for someone to close it.
  QTimer poll(&box);
  QObject::connect(&poll, &QTimer::timeout, &box, [this, &box] {
    if (platform_.StopRequested()) box.done(QDialog::Rejected);
  });
  poll.start(kStopPollPeriod);
  box.exec();
}

QDialog* QtFrontEnd::progressWindow() const { return window_.get(); }

}  // namespace corvata
