#include "console/UBackup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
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
#include <atomic>
#include <functional>
#include <optional>

#include "app/ErrorText.h"
#include "app/FormLayout.h"
#include "app/Guarded.h"
#include "app/UDm.h"
#include "dump/DumpSettings.h"
#include "platform/AppPaths.h"
#include "platform/CodePages.h"
#include "platform/TextEncoding.h"
#include "run/BackupRun.h"
#include "run/FreeSpace.h"
#include "run/Retention.h"
#include "run/RunLog.h"
#include "runfiles/RunFolder.h"
#include "tools/restore/AfterRun.h"

namespace {

QString FromU16(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The first count characters, never splitting a surrogate pair.
std::u16string FirstCharacters(const std::u16string& s, size_t count) {
  size_t i = 0;
  for (size_t n = 0; i < s.size() && n < count; ++n) i += (s[i] >= 0xD800 && s[i] < 0xDC00 && i + 1 < s.size()) ? 2 : 1;
  return s.substr(0, i);
}

QFont WindowFont(int pixelSize, bool bold) {
  return app::FontOf({"Tahoma", "Verdana", "DejaVu Sans"}, pixelSize, bold);
}

// A flag that holds only while a scope runs, however the scope is left.
struct ClearedOnExit {
  bool& flag;
  ~ClearedOnExit() { flag = false; }
};

const QString kAvisoCaption = QStringLiteral("Aviso");
const QString kSelecionePasta = QStringLiteral("Selecione a pasta do Backup");

}  // namespace

TFrmBackup::TFrmBackup(app::TAppContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      MyTabela(&MyConnection1),
      FContext(context) {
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

  btnOK = app::Place<QPushButton>(this, "btnOK", 4, 98, 75, 25);
  btnOK->setText(QStringLiteral("&Gerar"));
  btnOK->setCursor(Qt::PointingHandCursor);

  // Enter in the folder field must not start a run.
  for (QPushButton* b : {btnLocalSalvar, btnOK}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }

  ProgressBar2 = app::Place<QProgressBar>(this, "ProgressBar2", 4, 135, 408, 17);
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

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }

  QObject::connect(btnLocalSalvar, &QPushButton::clicked, this, [this] { btnLocalSalvarClick(); });
  QObject::connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });

  MyDump1.SetSettings(dump::BackupDumpSettings());
  MyDump1.OnBackupProgress = [this](dump::TDADump* sender, const std::u16string& name, int32_t num, int32_t count,
                                    int32_t percent) { MyDump1BackupProgress(sender, name, num, count, percent); };

  MyTabela.SetTableName("tabelasbackup");
  MyTabela.AddPersistentField({"id", 0});
  MyTabela.AddPersistentField({"descricao", 50});

  FormCreate();
}

TFrmBackup::~TFrmBackup() {
  // The datasets and the dump hold on to the connections; let go of them first.
  MyDump1.SetConnection(nullptr);
  MyTabela.Close();
}

bool TFrmBackup::event(QEvent* e) {
  const bool handled = QDialog::event(e);
  if (e->type() == QEvent::WindowActivate) app::guarded(FContext.Prompts(), [this] { FormActivate(); });
  return handled;
}

void TFrmBackup::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

void TFrmBackup::closeEvent(QCloseEvent* e) {
  if (!FEmExecucao) {
    QDialog::closeEvent(e);
    return;
  }
  // The run goes on only when the window stays: a run nobody can see must not be left behind.
  e->ignore();
  if (FCancelamentoPedido) return;
  app::guarded(FContext.Prompts(), [this] {
    FCancelamentoPedido =
        FContext.Prompts().Ask(this, kAvisoCaption, QStringLiteral("Cancelar o backup em andamento?"));
  });
}

void TFrmBackup::FormCreate() {
  app::guarded(FContext.Prompts(), [this] {
    try {
      ConectarBanco();
    } catch (const std::exception& e) {
      FDesfecho = TDesfecho::NaoRealizado;
      FMotivo = app::ErrorText(e);
      throw;
    }
    btnOK->hide();
  });
}

void TFrmBackup::FormActivate() { QCoreApplication::processEvents(); }

void TFrmBackup::ConfigurarConexao(db::TMyConnection& c, const run::AdminSettings& local) {
  db::ApplyServerSettings(run::IniLogin(local), c, local.database);
  c.Open();
}

void TFrmBackup::ConectarBanco() {
  try {
    runfiles::CreateFolderWithParents(platform::AnsiToUtf8(FContext.ExecutableFolder()) + "backup");
  } catch (const std::exception&) {
    // Nothing uses this folder; a failure to create it does not matter.
  }

  const run::AdminSettings local = FContext.ReadSettings();
  if (!local.fileExists) {
    QString texto = QStringLiteral(
        "Está faltando um ou mais arquivos acessórios (INI).\r\n\r\n"
        "O Sistema não pode ser iniciado !");
    // A portable folder is the only place; an installed program also looks in the user's and
    // the system's configuration folders, and says where.
    if (FContext.AdminIniPlaces().size() > 1) {
      texto += QStringLiteral("\r\n\r\nProcurado em:");
      for (const std::string& lugar : FContext.AdminIniPlaces()) texto += QStringLiteral("\r\n") + FromUtf8(lugar);
    }
    FContext.Prompts().Message(this, app::TMsgKind::Error, QStringLiteral("ERRO FALTAL"), texto);
    FContext.EndProgram(0);
    return;
  }
  local.Check();

  ConfigurarConexao(MyConnection1, local);
  // A backup window opened inside a run would otherwise wait forever, on this same thread, for
  // the metadata lock the run's snapshot holds on the work table.
  MyConnection1.ExecSQL("SET SESSION lock_wait_timeout = 30");

  ConfigurarConexao(conServidor, local);
  // A run held up by a window opened inside it must not be cut off by the server mid-table.
  conServidor.ExecSQL("SET SESSION net_read_timeout = 28800, net_write_timeout = 28800");

  MyDump1.SetConnection(&conServidor);
  MyDump1.SetTableNames(u"");

  const std::string linha = "Loja : " + (DM ? DM->tbconfiguracaoNome() : std::string());
  Panel1->setText(FromU16(platform::AnsiToUtf16(linha)));
}

void TFrmBackup::btnLocalSalvarClick() {
  app::guarded(FContext.Prompts(), [this] {
    const std::optional<QString> escolhida = FContext.Prompts().ChooseFolder(
        this, QStringLiteral("Pasta do Back-up"), QStringLiteral("Selecione"), edtPasta->text());
    edtPasta->setText(escolhida.value_or(QString()));
    if (edtPasta->text().isEmpty()) {
      FContext.Prompts().Message(this, app::TMsgKind::Warning, kAvisoCaption, kSelecionePasta);
      return;
    }
    btnOK->setEnabled(true);
    btnOK->show();
  });
}

void TFrmBackup::IniciarSemOperador(const QString& pasta) {
  edtPasta->setText(pasta);
  QTimer::singleShot(0, this, [this] {
    btnOKClick();
    if (isVisible()) QTimer::singleShot(kSemOperadorMs, this, &QDialog::close);
  });
}

void TFrmBackup::btnOKClick() {
  app::guarded(FContext.Prompts(), [this] {
    // A press that arrives while this window's run handles its messages must not start another.
    if (FGerando) return;
    if (edtPasta->text().isEmpty()) {
      FContext.Prompts().Message(this, app::TMsgKind::Warning, kAvisoCaption, kSelecionePasta);
      return;
    }
    btnOK->hide();
    FGerando = true;
    const ClearedOnExit gerando{FGerando};
    try {
      GerarBackup();
    } catch (const std::exception& e) {
      FDesfecho = TDesfecho::NaoRealizado;
      FMotivo = app::ErrorText(e);
      throw;
    }
  });
}

void TFrmBackup::GerarBackup() {
  // The folder is fixed now: a folder chosen during the run does not move it.
  FFalhas.clear();
  FCancelamentoPedido = false;
  run::RunResult execucao;
  {
    FEmExecucao = true;
    const ClearedOnExit emExecucao{FEmExecucao};
    // Reading connections beyond the first work on threads of their own; every call of the run
    // to this window still comes on this thread.
    const run::AdminSettings local = FContext.ReadSettings();
    run::RunRequest pedido{MyConnection1,    MyDump1,      conServidor.Database, edtPasta->text().toStdString(),
                           FContext.Clock(), local.threads};
    pedido.compress = local.compress;
    execucao = run::RunBackup(pedido, *this);
  }
  const QString pastaExecucao = FromUtf8(execucao.folder);
  if (FFalhas.isEmpty()) VerificarEManter(execucao);
  FDesfecho = FFalhas.isEmpty() ? TDesfecho::Completo : TDesfecho::Incompleto;
  FMotivo = FFalhas.join(QStringLiteral("\r\n"));

  if (FFalhas.isEmpty())
    FContext.Prompts().Message(this, app::TMsgKind::Plain, app::ApplicationTitle(),
                               QStringLiteral("Backup completo em: ") + pastaExecucao);
  else
    FContext.Prompts().Message(this, app::TMsgKind::Warning, kAvisoCaption,
                               QStringLiteral("Backup incompleto em: ") + pastaExecucao + QStringLiteral("\r\n\r\n") +
                                   FFalhas.join(QStringLiteral("\r\n")));

  if (DM) DM->tbconfiguracao.Close();
  MyTabela.Close();
  MyConnection1.Close();
  conServidor.Close();
  if (DM) DM->MyConnection1.Close();

  if (OnRunEnd) OnRunEnd();
  close();
}

namespace {

// The verification and retention after a run, said in the window's lines and its failures.
class AposExecucao final : public restore::AfterRunObserver {
 public:
  AposExecucao(std::function<void(const QString&)> mensagem, QStringList& falhas)
      : mensagem_(std::move(mensagem)), falhas_(falhas) {}
  void VerificationStarting() override {
    mensagem_(QString());
    mensagem_(QStringLiteral("***** Verificando"));
  }
  void TableVerified(const restore::TableVerdict& t) override {
    mensagem_(QStringLiteral("* %1: %2").arg(QString::fromStdString(t.table), QString::fromStdString(t.detail)));
    if (!t.ok)
      falhas_ << QStringLiteral("Verificação da tabela %1: %2")
                     .arg(QString::fromStdString(t.table), QString::fromStdString(t.detail));
  }
  void VerificationNotDone(const std::string& why) override {
    falhas_ << QStringLiteral("Verificação não realizada: ") + QString::fromStdString(why);
  }
  void RunDeleted(const std::string& path) override {
    mensagem_(QStringLiteral("* Backup antigo apagado: ") + QString::fromStdString(path));
  }
  void DeleteFailed(const std::string& falha) override {
    mensagem_(QStringLiteral("* Não foi possível apagar ") + QString::fromStdString(falha));
  }

 private:
  std::function<void(const QString&)> mensagem_;
  QStringList& falhas_;
};

}  // namespace

void TFrmBackup::VerificarEManter(const run::RunResult& execucao) {
  const run::AdminSettings local = FContext.ReadSettings();
  restore::AfterRunRequest pedido;
  static_cast<db::ServerSettings&>(pedido.settings) = db::ServerSettingsOf(conServidor);
  pedido.database = conServidor.Database;
  pedido.chosenFolder = edtPasta->text().toStdString();
  pedido.runFolder = execucao.folder;
  pedido.runComplete = execucao.Complete();
  pedido.verify = local.verify;
  pedido.keep = local.keep;
  pedido.keepIgnored = local.keepIgnored;
  pedido.clock = FContext.Clock();
  AposExecucao observador(
      [this](const QString& linha) {
        AdicionarMensagem(linha);
        TratarMensagensPendentes();
      },
      FFalhas);
  restore::FinishRun(pedido, observador);
}

void TFrmBackup::RunFolderCreated(const std::string&) { LimparMensagens(); }

void TFrmBackup::SpaceShort(uint64_t livre, uint64_t anterior) {
  AdicionarMensagem(QStringLiteral("* Aviso: espaço livre de %1, e o backup anterior ocupou %2: este pode não caber")
                        .arg(QString::fromStdString(run::MegabytesText(livre)),
                             QString::fromStdString(run::MegabytesText(anterior))));
}

void TFrmBackup::TablesListed(const std::vector<std::u16string>& tables) {
  MyTabela.Close();
  MyTabela.EmptyTable();
  MyTabela.Open();
  // The work table keeps a cut copy of each name; the dumps use the names as the catalogue
  // gave them, which a 50-character column cannot always hold.
  for (const std::u16string& tabela : tables) {
    MyTabela.Append();
    MyTabela.SetFieldValue("descricao", platform::Utf16ToAnsi(FirstCharacters(tabela, 50)));
    MyTabela.Post();
  }
}

void TFrmBackup::RunStarting(size_t tableCount) {
  FContext.RunMessages.FContadorEventos = 0;
  ProgressBar2->setValue(0);
  MyTabela.Close();
  MyTabela.Open();
  MyTabela.First();
  LimparMensagens();
  // A range of 0..0 would turn the bar into a busy indicator.
  ProgressBar2->setMaximum(tableCount > 0 ? static_cast<int>(tableCount) : 1);
}

void TFrmBackup::TableStarted(size_t index, size_t count, const std::u16string&) {
  TratarMensagensPendentes();
  const int posicao = static_cast<int>(index) + 1;
  ProgressBar2->setValue(posicao);
  ProgressBar2->repaint();
  lblProgress2->setText(QStringLiteral("Arquivos Copiados : %1 /  Total de Arquivos : %2").arg(posicao).arg(count));
  lblProgress2->repaint();
}

void TFrmBackup::TableFinished(size_t, const run::TableOutcome& r) {
  const QString arquivo = FromUtf8(r.path.substr(r.path.find_last_of(platform::PathDelimiter()) + 1));
  if (r.escapedName && r.ok)
    AdicionarMensagem(QStringLiteral("* Tabela %1 gravada como %2").arg(FromU16(r.table), arquivo));
  for (const std::string& aviso : r.warnings) AdicionarMensagem(QStringLiteral("* Aviso: ") + FromUtf8(aviso));
  if (r.stopped) {
    AdicionarMensagem(
        QStringLiteral("* Tabela %1 interrompida; a parte gravada ficou em %2").arg(FromU16(r.table), arquivo));
  } else if (!r.ok) {
    const QString linha = FromU16(r.table) + QStringLiteral(": ") + app::FailureText(r.failure);
    AdicionarMensagem(QStringLiteral("* Erro na tabela ") + linha);
    FFalhas << linha;
  }
  if (!MyTabela.Eof()) MyTabela.Next();
}

void TFrmBackup::RunFinished(const run::RunResult& result) {
  // Not a failure of the backup itself, but nobody would see it anywhere else.
  if (!result.logFailure.empty())
    AdicionarMensagem(QStringLiteral("* Não foi possível gravar o registro de backups ") + FromUtf8(result.logFailure));
  if (result.stopped) {
    const QString cancelado =
        QStringLiteral("Backup cancelado pelo operador; as tabelas seguintes não foram copiadas.");
    AdicionarMensagem(QStringLiteral("* ") + cancelado);
    FFalhas << cancelado;
  }
  if (!result.failure.Failed()) return;
  const QString texto = app::FailureText(result.failure);
  AdicionarMensagem(QStringLiteral("* Erro: ") + texto);
  FFalhas << texto;
}

void TFrmBackup::MyDump1BackupProgress(dump::TDADump*, const std::u16string& ObjectName, int32_t ObjectNum, int32_t,
                                       int32_t Percent) {
  // Raised for every row: even reading the clock each time shows in a run's time.
  if (++FEventosDesdeRelogio >= 256 || Percent != FPercentExibido) {
    FEventosDesdeRelogio = 0;
    TratarMensagensPendentes();
  }
  if (Percent != FPercentExibido) {
    FPercentExibido = Percent;
    ProgressBar1->setValue(Percent);
    ProgressBar1->repaint();
    lblProgress1->setText(QString::number(Percent) + QLatin1Char('%'));
    lblProgress1->repaint();
  }

  app::TRunMessageState& estado = FContext.RunMessages;
  if (estado.FContadorEventos == 0) {
    AdicionarMensagem(QString());
    AdicionarMensagem(QStringLiteral("***** Gerando SQL"));
    estado.FContadorEventos = 1;
  } else if (estado.FContadorEventos == 1) {
    AdicionarMensagem(QString());
    AdicionarMensagem(QStringLiteral("***** Gravando SQL"));
    estado.FContadorEventos = 2;
  }

  if (ObjectName != estado.FUltimoObjeto) {
    estado.FUltimoObjeto = ObjectName;
    AdicionarMensagem(QStringLiteral("* Tabela = %1 - %2").arg(ObjectNum).arg(FromU16(ObjectName)));
    repaint();
  }
}

void TFrmBackup::TratarMensagensPendentes() {
  if (FUltimasMensagens.isValid() && FUltimasMensagens.elapsed() < 50) return;
  QCoreApplication::processEvents();
  FUltimasMensagens.start();
}

void TFrmBackup::LimparMensagens() {
  mmoMensagens->clear();
  FLinhasMensagens = 0;
}

// A list of lines: appendPlainText would swallow a leading empty line.
void TFrmBackup::AdicionarMensagem(const QString& line) {
  QTextCursor c(mmoMensagens->document());
  c.movePosition(QTextCursor::End);
  if (FLinhasMensagens > 0) c.insertBlock();
  c.insertText(line);
  ++FLinhasMensagens;
  mmoMensagens->verticalScrollBar()->setValue(mmoMensagens->verticalScrollBar()->maximum());
}
