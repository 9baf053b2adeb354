#pragma once
// The backup window in Qt: the layout, captions and sizes of the window, a view over the
// backup window's behaviour (windowcore::BackupWindow), which holds the connections and the run.
#include <QDialog>
#include <QString>
#include <functional>
#include <string>

#include "app/AppContext.h"
#include "windowcore/BackupWindow.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class TFrmBackup : public QDialog, private windowcore::BackupView {
 public:
  // Connects at once (errors are shown, the window is still usable).
  explicit TFrmBackup(app::TAppContext& context, QWidget* parent = nullptr);
  ~TFrmBackup() override;

  db::TMyConnection& MyConnection1;
  db::TMyConnection& conServidor;
  dump::TMyDump& MyDump1;

  // How the window's last run went, for its opener (the schedule's notice in the tray).
  windowcore::BackupWindowResult Desfecho() const;
  // From the press of "Gerar" until the run (and its verification) has ended.
  bool EmExecucao() const { return core_.Running(); }

  // The run's closing steps of the opener (the tray window's schedule and icon).
  void SetOnRunEnd(std::function<void()> onRunEnd) { core_.OnRunEnd = std::move(onRunEnd); }

  void btnLocalSalvarClick();
  void btnOKClick();
  // An unattended scheduled opening: the run starts by itself into this folder.
  void IniciarSemOperador(const QString& pasta);

 protected:
  // The window has no cancel button: Esc does nothing, during a run or not.
  void keyPressEvent(QKeyEvent* e) override;
  // During a run the close box asks whether to cancel it.
  void closeEvent(QCloseEvent* e) override;

 private:
  // The view.
  void Message(windowcore::MessageKind kind, const std::string& caption, const std::string& text) override;
  bool Ask(const std::string& caption, const std::string& text) override;
  std::optional<std::string> ChooseFolder(const std::string& title, const std::string& acceptLabel,
                                          const std::string& startFolder) override;
  void SetCompanyLine(const std::string& text) override;
  std::string FolderText() const override;
  void SetFolderText(const std::string& text) override;
  void ShowGenerate(bool shown) override;
  void SetTablesBar(int position, int maximum) override;
  void SetTablesLabel(const std::string& text) override;
  void SetTableProgress(int percent, const std::string& label) override;
  void ClearMessages() override;
  void AddMessage(const std::string& line) override;
  void AfterDelay(int milliseconds, std::function<void()> call) override;
  void CloseWindow() override;

  app::TAppContext& FContext;
  windowcore::BackupWindow core_;
  int FLinhasMensagens = 0;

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
