/*
 * Qt dialog for the backup window: it lays out fixed-position widgets and serves as the
 * windowcore::BackupView of its own core_. Button presses, the close box and unattended starts go
 * to core_. core_ calls back through the view methods here to show messages, ask questions, pick a
 * folder, move the progress bars and schedule delayed calls. The run's worker posts to
 * core_.Bridge(). Its wake callback queues core_.Drain() onto this window's thread, so widget
 * updates happen there.
 */
#include "console/UBackup.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <QTimer>

#include "app/FormLayout.h"
#include "app/Guarded.h"
#include "app/UDm.h"

namespace {

// Passes the size explicitly, so bytes after an embedded zero are kept.
QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QFont WindowFont(int pixelSize, bool bold) {
  // Uses the first font family of the list that app::FontOf settles on, at a pixel size.
  return app::FontOf({"Tahoma", "Verdana", "DejaVu Sans"}, pixelSize, bold);
}

app::TMsgKind KindOf(windowcore::MessageKind kind) {
  switch (kind) {
    case windowcore::MessageKind::Warning:
      return app::TMsgKind::Warning;
    case windowcore::MessageKind::Error:
      return app::TMsgKind::Error;
    case windowcore::MessageKind::Plain:
      break;
  }
  // Plain, and any value the switch does not list, show as a plain message.
  return app::TMsgKind::Plain;
}

}  // namespace

TFrmBackup::TFrmBackup(app::TAppContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      MyConnection1(core_.MyConnection1),
      conServidor(core_.conServidor),
      MyDump1(core_.MyDump1),
      FContext(context),
      core_(context, DM, *this) {
  setObjectName(QStringLiteral("FrmBackup"));
  setWindowTitle(QStringLiteral("Tarvix - Backup - 31-07-2023 / 19:30"));
  setFixedSize(426, 353);
  setFont(WindowFont(11, false));

  Panel1 = app::Place<QLabel>(this, "Panel1", 0, 0, 426, 41);
  Panel1->setText(QStringLiteral("Panel1"));
  Panel1->setAlignment(Qt::AlignCenter);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setAutoFillBackground(true);
  {
    QPalette p = Panel1->palette();
    p.setColor(QPalette::Window, QColor(0, 128, 192));  // 12615680
    p.setColor(QPalette::WindowText, Qt::white);
    Panel1->setPalette(p);
  }
  Panel1->setFont(WindowFont(21, true));

  lblPastaBackup = app::Place<QLabel>(this, "lblPastaBackup", 4, 44, 100, 13);
  lblPastaBackup->setText(QStringLiteral("Pasta do Back-up"));
  lblPastaBackup->adjustSize();

  edtPasta = app::Place<QLineEdit>(this, "edtPasta", 4, 63, 337, 19);

  btnLocalSalvar = app::Place<QPushButton>(this, "btnLocalSalvar", 359, 53, 49, 41);
  btnLocalSalvar->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  btnLocalSalvar->setIconSize(QSize(24, 24));
  btnLocalSalvar->setCursor(Qt::PointingHandCursor);

  // Only this button starts a run. ShowGenerate hides and disables it.
  btnOK = app::Place<QPushButton>(this, "btnOK", 4, 98, 75, 25);
  btnOK->setText(QStringLiteral("&Gerar"));
  btnOK->setCursor(Qt::PointingHandCursor);

  // Enter in the folder field must not start a run.
  for (QPushButton* b : {btnLocalSalvar, btnOK}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }

  ProgressBar2 = app::Place<QProgressBar>(this, "ProgressBar2", 4, 135, 408, 17);
  // SetTablesBar later replaces the maximum. The other bar stays a 0–100 percentage.
  ProgressBar2->setRange(0, 100);
  ProgressBar2->setValue(0);
  ProgressBar2->setTextVisible(false);

  lblProgress2 = app::Place<QLabel>(this, "lblProgress2", 4, 158, 405, 13);
  lblProgress2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  lblProgress2->setText(QStringLiteral("Arquivos a serem copiados\r\n"));

  ProgressBar1 = app::Place<QProgressBar>(this, "ProgressBar1", 4, 177, 408, 17);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);

  lblProgress1 = app::Place<QLabel>(this, "lblProgress1", 4, 200, 408, 13);
  lblProgress1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  lblProgress1->setText(QStringLiteral("0%"));

  mmoMensagens = app::Place<QPlainTextEdit>(this, "mmoMensagens", 3, 232, 400, 104);
  mmoMensagens->setReadOnly(true);
  mmoMensagens->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  // Centres the fixed-size window on the primary screen's usable area, if there is a screen.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }

  QObject::connect(btnLocalSalvar, &QPushButton::clicked, this, [this] { btnLocalSalvarClick(); });
  QObject::connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });

  // The run's worker posts; this window's thread drains.
  core_.Bridge().SetWake([this] {
    // A queued invocation makes Drain run later on this object's thread, whichever thread calls
    // the wake callback.
    QMetaObject::invokeMethod(
        this, [this] { core_.Drain(); }, Qt::QueuedConnection);
  });
  // Runs after the widgets and the wake callback exist, because core_ may use the view from here
  // on.
  core_.Create();
}

TFrmBackup::~TFrmBackup() = default;

windowcore::BackupWindowResult TFrmBackup::Desfecho() const { return core_.Result(); }

void TFrmBackup::keyPressEvent(QKeyEvent* e) {
  // QDialog rejects and closes on a bare Esc. Accepting it here stops that. Esc with modifiers
  // still reaches QDialog.
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

void TFrmBackup::closeEvent(QCloseEvent* e) {
  // core_ decides whether the window may close. Ignoring the event keeps it open.
  if (core_.CloseRequested())
    QDialog::closeEvent(e);
  else
    e->ignore();
}

void TFrmBackup::btnLocalSalvarClick() {
  // The core's handler runs inside app::guarded with the context's prompts.
  app::guarded(FContext.Prompts(), [this] { core_.ChooseFolderPressed(); });
}

void TFrmBackup::btnOKClick() {
  app::guarded(FContext.Prompts(), [this] { core_.GeneratePressed(); });
}

// toStdString gives UTF-8, which matches the FromUtf8 conversions used elsewhere.
void TFrmBackup::IniciarSemOperador(const QString& pasta) { core_.StartUnattended(pasta.toStdString()); }

void TFrmBackup::Message(windowcore::MessageKind kind, const std::string& caption, const std::string& text) {
  // The core's program-title marker is replaced by the application's own title.
  const QString title = caption == windowcore::kProgramTitle ? app::ApplicationTitle() : FromUtf8(caption);
  FContext.Prompts().Message(this, KindOf(kind), title, FromUtf8(text));
}

bool TFrmBackup::Ask(const std::string& caption, const std::string& text) {
  return FContext.Prompts().Ask(this, FromUtf8(caption), FromUtf8(text));
}

std::optional<std::string> TFrmBackup::ChooseFolder(const std::string& title, const std::string& acceptLabel,
                                                    const std::string& startFolder) {
  const std::optional<QString> chosen =
      FContext.Prompts().ChooseFolder(this, FromUtf8(title), FromUtf8(acceptLabel), FromUtf8(startFolder));
  // No folder chosen gives nullopt to the core.
  if (!chosen) return std::nullopt;
  return chosen->toStdString();
}

void TFrmBackup::SetCompanyLine(const std::string& text) { Panel1->setText(FromUtf8(text)); }

std::string TFrmBackup::FolderText() const { return edtPasta->text().toStdString(); }

void TFrmBackup::SetFolderText(const std::string& text) { edtPasta->setText(FromUtf8(text)); }

void TFrmBackup::ShowGenerate(bool shown) {
  btnOK->setEnabled(shown);
  btnOK->setVisible(shown);
}

void TFrmBackup::SetTablesBar(int position, int maximum) {
  // The maximum is set first, because QProgressBar ignores a value outside its current range.
  ProgressBar2->setMaximum(maximum);
  ProgressBar2->setValue(position);
}

void TFrmBackup::SetTablesLabel(const std::string& text) { lblProgress2->setText(FromUtf8(text)); }

void TFrmBackup::SetTableProgress(int percent, const std::string& label) {
  ProgressBar1->setValue(percent);
  lblProgress1->setText(FromUtf8(label));
}

void TFrmBackup::ClearMessages() {
  mmoMensagens->clear();
  // Reset with the text, so the next AddMessage does not start with a break.
  FLinhasMensagens = 0;
}

// A list of lines: appendPlainText would swallow a leading empty line.
void TFrmBackup::AddMessage(const std::string& line) {
  QTextCursor c(mmoMensagens->document());
  c.movePosition(QTextCursor::End);
  // A new block is inserted only between lines. The count, not the text, decides, so a first empty
  // line still counts as one.
  if (FLinhasMensagens > 0) c.insertBlock();
  c.insertText(FromUtf8(line));
  ++FLinhasMensagens;
  // Keeps the newest line in view.
  mmoMensagens->verticalScrollBar()->setValue(mmoMensagens->verticalScrollBar()->maximum());
}

void TFrmBackup::AfterDelay(int milliseconds, std::function<void()> call) {
  // Tied to this window: the call is dropped if the window is destroyed first.
  QTimer::singleShot(milliseconds, this, std::move(call));
}

// Goes through closeEvent, so core_.CloseRequested still decides.
void TFrmBackup::CloseWindow() { close(); }
