#pragma once
// The backup window: its two connections, the choice of the destination folder and the run that
// writes one data script per table of the database, with its progress display.
#include <QDialog>
#include <QElapsedTimer>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "access/MyConnection.h"
#include "access/MyTable.h"
#include "app/AppContext.h"
#include "dump/MyDump.h"
#include "run/AdminSettings.h"
#include "run/RunTypes.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// The window follows its run (the run engine's) as the run's observer.
class TFrmBackup : public QDialog, private run::RunObserver {
 public:
  // Connects at once (errors are shown, the window is still usable).
  explicit TFrmBackup(app::TAppContext& context, QWidget* parent = nullptr);
  ~TFrmBackup() override;

  db::TMyConnection MyConnection1;
  db::TMyConnection conServidor;
  dump::TMyDump MyDump1;
  db::TMyTable MyTabela;

  // How the window's last run went, for its opener (the schedule's notice in the tray).
  enum class TDesfecho { SemExecucao, Completo, Incompleto, NaoRealizado };
  TDesfecho Desfecho() const { return FDesfecho; }
  QString MotivoDesfecho() const { return FMotivo; }

  // Called once a run has reached its end and closed the connections, before the window closes:
  // the opener's closing steps (the tray window's schedule and icon).
  std::function<void()> OnRunEnd;

  void btnLocalSalvarClick();
  void btnOKClick();
  // An unattended scheduled opening: once the window is shown, the run starts by itself into
  // this folder, as if the operator had chosen it and pressed "Gerar"; when the run cannot get
  // to its end, the window closes a minute later.
  void IniciarSemOperador(const QString& pasta);
  static constexpr int kSemOperadorMs = 60000;

 protected:
  bool event(QEvent* e) override;
  // The window has no cancel button: Esc does nothing, during a run or not.
  void keyPressEvent(QKeyEvent* e) override;
  // During a run the close box asks whether to cancel it; a yes stops the run, which then closes
  // the window as at any run's end.
  void closeEvent(QCloseEvent* e) override;

 private:
  void FormCreate();
  void FormActivate();
  void ConectarBanco();
  void ConfigurarConexao(db::TMyConnection& c, const run::AdminSettings& local);
  void GerarBackup();

  // The run's steps as the window shows them.
  void RunFolderCreated(const std::string& folder) override;
  void SpaceShort(uint64_t livre, uint64_t anterior) override;
  void TablesListed(const std::vector<std::u16string>& tables) override;
  void RunStarting(size_t tableCount) override;
  void TableStarted(size_t index, size_t count, const std::u16string& table) override;
  void TableFinished(size_t index, const run::TableOutcome& outcome) override;
  void RunFinished(const run::RunResult& result) override;
  bool StopRequested() override { return FCancelamentoPedido; }

  void MyDump1BackupProgress(dump::TDADump* Sender, const std::u16string& ObjectName, int32_t ObjectNum,
                             int32_t ObjectCount, int32_t Percent);
  // processEvents, but at most every ~50 ms, so that per-row progress stays cheap; a value
  // shown changes (and is repainted) at most about a hundred times per table.
  void TratarMensagensPendentes();
  void LimparMensagens();
  void AdicionarMensagem(const QString& line);

  app::TAppContext& FContext;
  bool FGerando = false;             // from the press of "Gerar" until the window closes
  bool FEmExecucao = false;          // while the run itself works
  bool FCancelamentoPedido = false;  // the operator asked to cancel the run in progress
  QStringList FFalhas;               // the failures of the run in progress, one line each
  TDesfecho FDesfecho = TDesfecho::SemExecucao;
  QString FMotivo;
  // After a whole run: the proof (VERIFICAR) and the retention (MANTER) that Admin.ini asks for.
  void VerificarEManter(const run::RunResult& execucao);
  int FPercentExibido = 0;
  int FEventosDesdeRelogio = 0;
  int FLinhasMensagens = 0;
  QElapsedTimer FUltimasMensagens;

  QLabel* Panel1;
  QLabel* lblPastaBackup;
  QLineEdit* edtPasta;
  QPushButton* btnLocalSalvar;
  QPushButton* btnOK;
  QProgressBar* ProgressBar2;
  QLabel* lblProgress2;
  QProgressBar* ProgressBar1;
  QLabel* lblProgress1;
  QPlainTextEdit* mmoMensagens;
};
