/*
 * Builds the fixed-size tray window that shows the backup notice and hands its behaviour to
 * windowcore::TrayWindow. Button clicks, the 30-second timer and tray clicks call into core_.
 * core_ calls back through the TrayView methods here for messages, questions, the tray icon, the
 * window state and the backup dialog. A second copy found at start ends before any widget is
 * built. Handlers run inside app::guarded, so an exception ends in an error box and the window
 * goes on.
 */
#include "app/USairBackup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFrame>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <memory>
#include <optional>

#include "app/ErrorText.h"
#include "app/FormLayout.h"
#include "app/Guarded.h"
#include "app/UDm.h"
#include "app/components/AppInstances.h"
#include "app/components/MemoryTrim.h"
#include "app/components/Pictures.h"
#include "app/components/ShadowLabel.h"
#include "app/components/TrayIcon.h"
#include "console/UBackup.h"

namespace {

// tmr1 calls core_->Tick every 30 000 ms.
constexpr int kScheduleInterval = 30000;

// The notice, paragraph by paragraph; trailing blanks and empty paragraphs belong to it.
const char* const kAviso[] = {
    "O Backup é feito por um programa externo, o qual deverá ser instalado ",
    "em seu computador (lembrando que deve ser efetuado e configurado ",
    "somente no servidor porque é neste computador que residem os ",
    "arquivos de dados). É de total responsabilidade do usuário, efetuar os ",
    "backups, isentando assim a Empresa de Desenvolvimento de ",
    "qualquer responsabilidade.",
    "",
    "Faça Backup regularmente, e nele adicione todos os dados do Sistema.",
    "",
    "Obs.: Todo o procedimento de backup, mal uso, procedimentos de má ",
    "configuração,é de inteira responsabilidade do usuário. A Empresa de ",
    "Desenvolvimento não ",
    "se responsabiliza por tais procedimentos.",
    "",
};

}  // namespace

// Gives freed memory back, then lets Qt handle pending events such as repaints.
void LiberaMemoria() {
  ReleaseFreedMemory();
  QCoreApplication::processEvents();
}

// DM must already point at the data module, because core_ dereferences it in the initialiser list
// before the body runs.
TfrmSairBackup::TfrmSairBackup(app::TAppContext& context, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      FContext(context),
      core_(std::make_unique<windowcore::TrayWindow>(context, *DM, static_cast<windowcore::TrayView&>(*this))) {
  setObjectName(QStringLiteral("frmSairBackup"));
  // Before anything else is built or shown: a second copy hands over and ends.
  JvAppInstances1 = new TJvAppInstances(this);
  JvAppInstances1->setObjectName(QStringLiteral("JvAppInstances1"));
  // When another copy is running, Check returns false. The window marks itself ended, asks the
  // context to end the program, and returns without making any widget, timer or tray icon.
  if (!JvAppInstances1->Check()) {
    ended_ = true;
    FContext.EndProgram(0);
    return;
  }
  // When a later copy asks for activation, this window is shown through core_.
  JvAppInstances1->SetActivateHandler([this] { core_->ShowRequested(); });

  setWindowTitle(QStringLiteral("Tarvix - Suporte: (49) 3222-4560"));
  setWindowIcon(ApplicationIcon());
  // The window is fixed at 465×374 pixels, and every child below is placed at absolute coordinates
  // inside it.
  setFixedSize(465, 374);
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setFont(app::FontOf({"MS Sans Serif", "Microsoft Sans Serif", "DejaVu Sans"}, 11));

  Panel1 = app::Place<QWidget>(this, "Panel1", 0, 0, 465, 58);
  Panel1->setAutoFillBackground(true);
  Panel1->setPalette(white);
  RxLabel1 = app::Place<TRxLabel>(Panel1, "RxLabel1", 86, 9, 320, 30);
  RxLabel1->SetCaption(QStringLiteral("Informações sobre Backup"));
  RxLabel1->SetFont(app::FontOf({"Century Gothic", "URW Gothic", "DejaVu Sans"}, 24));
  RxLabel1->setAutoFillBackground(true);
  RxLabel1->setPalette(white);

  Bevel1 = app::Place<QFrame>(this, "Bevel1", 1, 59, 458, 317);
  Bevel1->setFrameShape(QFrame::Box);
  Bevel1->setFrameShadow(QFrame::Sunken);

  RichEdit1 = app::Place<QTextEdit>(this, "RichEdit1", 6, 63, 446, 258);
  RichEdit1->setEnabled(false);
  // Disabled only to take no input: the notice is read in full colour.
  QPalette notice = RichEdit1->palette();
  notice.setColor(QPalette::Disabled, QPalette::Text, notice.color(QPalette::Active, QPalette::Text));
  RichEdit1->setPalette(notice);
  RichEdit1->setFont(
      app::FontOf({"MS Sans Serif", "Microsoft Sans Serif", "DejaVu Sans Condensed", "DejaVu Sans"}, 13));
  QStringList paragraphs;
  // Entries are joined with newlines, so each empty entry becomes a blank line between blocks. The
  // texts are read as UTF-8 for their accented letters.
  for (const char* p : kAviso) paragraphs << QString::fromUtf8(p);
  RichEdit1->setPlainText(paragraphs.join(QLatin1Char('\n')));

  BitBtn2 = app::Place<QPushButton>(this, "BitBtn2", 8, 327, 146, 41);
  BitBtn2->setText(QStringLiteral("Copia de Segurança"));
  BitBtn2->setIcon(QIcon(BackupButtonPicture()));
  BitBtn2->setCursor(Qt::PointingHandCursor);
  BitBtn2->setToolTip(QStringLiteral("Efetuar Copia de Segurança"));
  // The click is guarded, and BitBtn2Click guards again inside, so an exception from the backup is
  // shown once, by the inner guard.
  connect(BitBtn2, &QPushButton::clicked, this,
          [this] { app::guarded(FContext.Prompts(), [this] { BitBtn2Click(); }); });

  BitBtn1 = app::Place<QPushButton>(this, "BitBtn1", 312, 330, 146, 41);
  BitBtn1->setText(QStringLiteral("&Sair do Sistemas"));
  BitBtn1->setIcon(QIcon(ExitButtonPicture()));
  BitBtn1->setStyleSheet(QStringLiteral("QPushButton { padding-left: 7px; }"));
  connect(BitBtn1, &QPushButton::clicked, this,
          [this] { app::guarded(FContext.Prompts(), [this] { BitBtn1Click(); }); });

  // The timer starts before core_->Create; StartTimer and StopTimer let core_ pause and resume it
  // later.
  tmr1.setInterval(kScheduleInterval);
  connect(&tmr1, &QTimer::timeout, this, [this] { app::guarded(FContext.Prompts(), [this] { tmr1Timer(); }); });
  tmr1.start();

  JvTrayIcon1 = new TJvTrayIcon(this);
  JvTrayIcon1->setObjectName(QStringLiteral("JvTrayIcon1"));
  JvTrayIcon1->OnClick = [this] { core_->ShowRequested(); };
  // Clicks on the tray icon and the end of a balloon notice both go to core_.
  JvTrayIcon1->OnNoticeEnded = [this] { core_->NoticeEnded(); };

  // The window is centred on the primary screen's free area; with no screen it keeps Qt's default
  // position.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  // core_->Create runs last, once every widget it may drive through TrayView exists; an exception
  // it throws becomes an error box instead of escaping the constructor.
  app::guarded(FContext.Prompts(), [this] { core_->Create(); });
}

TfrmSairBackup::~TfrmSairBackup() = default;

QString TfrmSairBackup::HoraAtual() const { return QString::fromStdString(ScheduleTimeText(FContext.Now())); }

// Takes the local time of now in the system's long time format and keeps its first five
// characters: with a format starting hh:mm, 14:05:09 gives "14:05".
std::string TfrmSairBackup::ScheduleTimeText(std::time_t now) const {
  const QTime time = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(now)).time();
  return QLocale::system().toString(time, QLocale::LongFormat).left(5).toStdString();
}

// Guarded here as well as at the timer connection, so a direct call is covered too.
void TfrmSairBackup::tmr1Timer() {
  app::guarded(FContext.Prompts(), [this] { core_->Tick(); });
}

void TfrmSairBackup::BitBtn2Click() {
  app::guarded(FContext.Prompts(), [this] { core_->BackupByHand(); });
}

// Closing goes through closeEvent, which quits the application.
void TfrmSairBackup::BitBtn1Click() { close(); }

void TfrmSairBackup::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // Closing this window ends the event loop, whatever other windows are open.
  QCoreApplication::quit();
}

// Maps the core's message kinds onto dialog kinds, with anything else as Plain. The core's program
// title is swapped for ApplicationTitle, and the box is parented to whichever window is active.
void TfrmSairBackup::Message(windowcore::MessageKind kind, const std::string& caption, const std::string& text) {
  const app::TMsgKind msgKind = kind == windowcore::MessageKind::Error     ? app::TMsgKind::Error
                                : kind == windowcore::MessageKind::Warning ? app::TMsgKind::Warning
                                                                           : app::TMsgKind::Plain;
  const QString title =
      caption == windowcore::kProgramTitle ? app::ApplicationTitle() : QString::fromStdString(caption);
  FContext.Prompts().Message(QApplication::activeWindow(), msgKind, title, QString::fromStdString(text));
}

// The question is parented to this window; a dismissed or timed-out box counts as no.
bool TfrmSairBackup::Ask(const std::string& caption, const std::string& text) {
  return FContext.Prompts().Ask(this, QString::fromStdString(caption), QString::fromStdString(text));
}

std::optional<std::string> TfrmSairBackup::ChooseFolder(const std::string&, const std::string&, const std::string&) {
  return std::nullopt;  // the tray window chooses no folder
}

// Starting only when stopped keeps a running timer from restarting its 30-second count.
void TfrmSairBackup::StartTimer() {
  if (!tmr1.isActive()) tmr1.start();
}

void TfrmSairBackup::StopTimer() { tmr1.stop(); }

void TfrmSairBackup::SetIconActive(bool active) { JvTrayIcon1->SetActive(active); }

void TfrmSairBackup::SetIconAnimated(bool animated) { JvTrayIcon1->SetAnimated(animated); }

void TfrmSairBackup::SetIconHint(const std::string& hint) { JvTrayIcon1->SetHint(QString::fromStdString(hint)); }

void TfrmSairBackup::ShowNotice(const std::string& title, const std::string& text) {
  JvTrayIcon1->ShowNotice(QString::fromStdString(title), QString::fromStdString(text));
}

void TfrmSairBackup::SetCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

void TfrmSairBackup::SetMinimised(bool minimised) {
  // Minimising sets only the minimised state. Restoring clears both minimised and maximised and
  // keeps any other state bits, such as full screen.
  DefinirEstadoDaJanela(minimised ? Qt::WindowMinimized : windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
}

void TfrmSairBackup::HideWindow() { hide(); }

void TfrmSairBackup::ShowWindow() { TJvAppInstances::RestoreAndRaise(this); }

// Runs the backup dialog modally on the stack and returns its outcome once it closes. onRunEnd is
// handed over before exec so it can fire during the run, and a non-empty folder starts the run
// with no operator.
windowcore::BackupWindowResult TfrmSairBackup::OpenBackupWindow(const std::string& unattendedFolder,
                                                                std::function<void()> onRunEnd) {
  TFrmBackup janela(FContext);
  janela.SetOnRunEnd(std::move(onRunEnd));
  if (!unattendedFolder.empty()) janela.IniciarSemOperador(QString::fromStdString(unattendedFolder));
  janela.exec();
  return janela.Desfecho();
}

// Applies to every later message box through the shared prompts until it is set again.
void TfrmSairBackup::SetMessagesCloseAfter(int milliseconds) {
  FContext.Prompts().SetAutoDismissMilliseconds(milliseconds);
}

void TfrmSairBackup::ReleaseMemory() { LiberaMemoria(); }

void TfrmSairBackup::DefinirEstadoDaJanela(Qt::WindowStates estado) {
  // The window system shows a window whose minimised state is lifted, hidden or not (X11 maps
  // it). A hidden window gets a fresh native window instead, which takes the state unshown and
  // applies it when the window is next shown.
  if (!isVisible() && testAttribute(Qt::WA_WState_Created) && windowState() != estado) destroy();
  setWindowState(estado);
}
