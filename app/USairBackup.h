#pragma once
// The program's main window and its presence in the notification area: a notice about backups,
// a button for a backup by hand, a button to quit, and the schedule that opens the backup window
// by itself at the times of Admin.ini.
#include <QTimer>
#include <QWidget>
#include <ctime>
#include <optional>
#include <string>

#include "app/AppContext.h"

class QFrame;
class QPushButton;
class QTextEdit;
class TFrmBackup;
class TJvAppInstances;
class TJvTrayIcon;
class TRxLabel;

class TfrmSairBackup : public QWidget {
 public:
  // A second copy of the program ends the program here (exit code 0), before anything is shown;
  // Ended() then tells a test that replaced the program's end.
  explicit TfrmSairBackup(app::TAppContext& context, QWidget* parent = nullptr);
  ~TfrmSairBackup() override;
  bool Ended() const { return ended_; }

  QWidget* Panel1;
  TRxLabel* RxLabel1;
  QFrame* Bevel1;
  QTextEdit* RichEdit1;
  QPushButton* BitBtn2;
  QPushButton* BitBtn1;
  QTimer tmr1;
  TJvTrayIcon* JvTrayIcon1;
  TJvAppInstances* JvAppInstances1;

  void tmr1Timer();
  void BitBtn2Click();
  void BitBtn1Click();

  // The first five characters of the time in the user's long time format.
  QString HoraAtual() const;

 protected:
  // The main window: closing it ends the program, also while it is hidden.
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  // The schedule's step 4: timer (keeping its rhythm), icon and animation back on.
  void RestaurarAgenda();
  void AberturaProgramada(const std::string& hora);
  // The icon's notice after an unattended run that did not end whole or did not start.
  void AvisarDesfecho(bool completo, bool iniciado, const QString& motivo);
  // The icon's hint: when the last complete backup in PASTA was made, and a warning when it is
  // more than a day old while times are configured.
  void AtualizarDica();
  // What a finished run asks of this window: schedule timer stopped, icon out of the
  // notification area, its animation off, window state normal.
  void PassosFinaisDaExecucao();
  // setWindowState that never shows a hidden window.
  void DefinirEstadoDaJanela(Qt::WindowStates estado);

  app::TAppContext& FContext;
  bool ended_ = false;
  bool runFinished_ = false;                    // the closing steps ran since the last backup window opened
  std::string lastUnattended_;                  // the time text of the last unattended run
  std::optional<std::time_t> lastHandledSlot_;  // the latest slot run, scheduled or caught up
};

// Trims the process's memory, ignoring failures, then lets pending messages be handled.
void LiberaMemoria();
