#include "windowcore/TrayWindow.h"

#include "alerts/AlertEvent.h"
#include "alerts/Alerts.h"
#include "platform/AppPaths.h"
#include "run/CatchUp.h"
#include "run/Retention.h"
#include "run/RunLog.h"
#include "windowcore/OperatorText.h"

namespace windowcore {
namespace {

constexpr std::time_t kOneDay = 24 * 60 * 60;

}  // namespace

TrayWindow::TrayWindow(ProgramContext& context, DataModule& dataModule, TrayView& view)
    : context_(context),
      dataModule_(dataModule),
      view_(view),
      courier_(std::make_unique<alerts::AlertCourier>([this](const alerts::DeliveryReport& report) {
        if (report.problems.empty()) return;
        std::lock_guard<std::mutex> lock(deliveryMutex_);
        deliveryProblems_.insert(deliveryProblems_.end(), report.problems.begin(), report.problems.end());
      })),
      copies_(std::make_unique<copies::CopyWorker>(
          [this](const copies::CopyNotice& notice) {
            std::lock_guard<std::mutex> lock(deliveryMutex_);
            copyFailures_.push_back(notice);
          },
          context.Clock())) {}

// The courier and the capture go first: nothing of theirs must reach a window that is gone.
TrayWindow::~TrayWindow() {
  copies_.reset();
  courier_.reset();
  capture_.reset();
}

void TrayWindow::KeepCapture(const run::AdminSettings& local) {
  if (!local.captureBinlog || local.unattendedFolder.empty()) {
    capture_.reset();
    return;
  }
  if (capture_) {
    // A problem (a server that logs nothing, an account without the right) is said once.
    const binlog::CaptureReport report = capture_->Report();
    const std::string text = binlog::CaptureHintPt(report);
    if (report.problem != binlog::Problem::None && text != captureProblemShown_) {
      captureProblemShown_ = text;
      Notice("Registro binário não capturado", text);
    }
    return;
  }
  try {
    binlog::CaptureSettings settings;
    settings.server = run::IniLogin(local);
    settings.archive = local.unattendedFolder + platform::PathDelimiter() + "binlog";
    settings.runsFolder = local.unattendedFolder;
    settings.stopWhenRefused = false;
    capture_ = std::make_unique<binlog::CaptureThread>(settings);
  } catch (const std::exception& e) {
    if (captureProblemShown_ != e.what()) {
      captureProblemShown_ = e.what();
      Notice("Registro binário não capturado", ErrorText(e));
    }
  }
}

void TrayWindow::TellOwner(bool watch) {
  const run::AdminSettings local = context_.ReadSettings();
  const alerts::Alerts owner(local.alerts, context_.Clock());
  if (watch) owner.Watch(local.times, local.unattendedFolder);
  courier_->Deliver(owner);
}

void TrayWindow::CopyOffTheMachine(const BackupWindowResult& result) {
  if (result.provenRunFolder.empty()) return;
  copies_->AfterRun(context_.ReadSettings(), result.chosenFolder, result.provenRunFolder);
}

void TrayWindow::NoticeDeliveryProblems() {
  std::vector<std::string> problems;
  std::vector<copies::CopyNotice> copyFailures;
  {
    std::lock_guard<std::mutex> lock(deliveryMutex_);
    problems.swap(deliveryProblems_);
    copyFailures.swap(copyFailures_);
  }
  // A copy that stays failed: a notice, and the owner is told.
  for (const copies::CopyNotice& failed : copyFailures) {
    Notice(copies::kCopyFailedTitle, failed.reason);
    const run::AdminSettings local = context_.ReadSettings();
    if (!local.unattendedFolder.empty())
      alerts::Alerts(local.alerts, context_.Clock())
          .Raise(alerts::CopyStayedFailed(failed.run, failed.destination, failed.reason, context_.Now()),
                 local.unattendedFolder);
  }
  // Each problem once while the program runs: a setting that cannot work comes back every tick.
  std::string text;
  for (const std::string& p : problems)
    if (noticedProblems_.insert(p).second) text += (text.empty() ? "" : "\n") + p;
  if (!text.empty()) Notice("Aviso ao dono não enviado", text);
}

void TrayWindow::Create() {
  view_.SetIconActive(true);
  view_.SetIconAnimated(true);
  view_.SetMinimised(true);
}

void TrayWindow::Tick() {
  const std::string time = view_.ScheduleTimeText(context_.Now());
  dataModule_.Carregahora();
  bool opened = false;
  for (const std::string& slot : dataModule_.HorasProgramadas)
    if (!slot.empty() && slot == time) {
      lastHandledSlot_ = run::SlotToday(time, context_.Now());
      ScheduledOpening(time);
      opened = true;
      break;
    }
  // A slot of today that passed while the program was not running runs once, unattended.
  const std::string folder = context_.ReadSettings().unattendedFolder;
  if (!opened && !folder.empty()) {
    const std::optional<std::time_t> lastComplete = run::LastCompleteRun(folder);
    if (const auto missed =
            run::MissedSlot(dataModule_.HorasProgramadas, context_.Now(), lastComplete, lastHandledSlot_)) {
      lastHandledSlot_ = missed;
      ScheduledOpening(time);
    }
  }
  KeepCapture(context_.ReadSettings());
  // Copies still queued in PASTA (a pen drive plugged in again, a share back) are tried again.
  if (const run::AdminSettings local = context_.ReadSettings(); !local.unattendedFolder.empty())
    copies_->Retry(local, local.unattendedFolder);
  UpdateHint();
  NoticeDeliveryProblems();
  TellOwner(true);
  RestoreSchedule();
  view_.HideWindow();
}

void TrayWindow::ScheduledOpening(const std::string& time) {
  view_.StopTimer();
  view_.SetMinimised(false);
  const std::string folder = context_.ReadSettings().unattendedFolder;
  const bool unattended = !folder.empty() && time != lastUnattended_;
  if (unattended) lastUnattended_ = time;
  // Nobody may be there to press OK: every box of this opening closes by itself.
  if (unattended) view_.SetMessagesCloseAfter(BackupWindow::kUnattendedCloseMs);
  struct Attended {
    TrayView& view;
    ~Attended() { view.SetMessagesCloseAfter(0); }
  } attendedAgain{view_};

  try {
    dataModule_.AbrirEmpresa();
  } catch (const std::exception& e) {
    const std::string reason = ErrorText(e);
    if (!folder.empty()) {
      LogNotStarted(folder, reason);
      alerts::Alerts(context_.ReadSettings().alerts, context_.Clock())
          .Raise(alerts::RunNotStarted(time, reason, context_.Now()), folder);
      BackupWindowResult notStarted;
      notStarted.outcome = Outcome::NotDone;
      notStarted.reason = reason;
      NoticeOutcome(notStarted);
    }
    // The schedule goes on with the next slot.
    view_.Message(MessageKind::Error, kProgramTitle, reason);
    return;
  }

  const BackupWindowResult result =
      view_.OpenBackupWindow(unattended ? folder : std::string(), [this] { RunClosingSteps(); });
  CopyOffTheMachine(result);
  if (unattended) {
    if (result.outcome == Outcome::NotDone && !result.failureLogged) LogNotStarted(folder, result.reason);
    NoticeOutcome(result);
  }
  view_.SetCaption("Atualizado 17-04-2023 / 15:30  - Nome do Usuario :  - " + dataModule_.tbconfiguracaoNome());
  view_.ReleaseMemory();
  RunClosingSteps();
}

void TrayWindow::LogNotStarted(const std::string& folder, const std::string& reason) {
  run::RunLog log(folder, context_.Clock());
  log.Line("backup programado não realizado: " + reason);
}

void TrayWindow::NoticeOutcome(const BackupWindowResult& result) {
  switch (result.outcome) {
    case Outcome::Complete:
      return;
    case Outcome::Incomplete:
      Notice("Backup incompleto", result.reason);
      return;
    case Outcome::NotRun:
    case Outcome::NotDone:
      Notice("Backup não realizado", result.reason.empty() ? "A cópia programada não começou." : result.reason);
      return;
  }
}

void TrayWindow::Notice(const std::string& title, const std::string& text) {
  // The icon must be there for its balloon to show, and stays until the balloon has gone.
  view_.SetIconActive(true);
  noticeShowing_ = true;
  view_.ShowNotice(title, text);
}

void TrayWindow::NoticeEnded() {
  noticeShowing_ = false;
  if (!iconWanted_) view_.SetIconActive(false);
}

void TrayWindow::UpdateHint() {
  const run::AdminSettings local = context_.ReadSettings();
  if (local.unattendedFolder.empty()) {
    view_.SetIconHint(std::string());
    return;
  }
  const std::optional<std::time_t> last = run::LastCompleteRun(local.unattendedFolder);
  // Built in steps: GCC 12 warns falsely (-Wrestrict) on a literal + a returned string.
  std::string capture;
  if (capture_) capture.append("\n").append(binlog::CaptureHintPt(capture_->Report()));
  if (!last) {
    view_.SetIconHint("Nenhum backup completo em " + local.unattendedFolder + capture);
    return;
  }
  std::string hint = "Último backup completo: " + alerts::LocalTimeText(*last) + capture;
  bool timesSet = false;
  for (const std::string& h : local.times) timesSet = timesSet || !h.empty();
  if (timesSet && context_.Now() - *last > kOneDay) hint += "\nAtenção: o último backup completo tem mais de 24 horas";
  view_.SetIconHint(hint);
}

void TrayWindow::RestoreSchedule() {
  view_.StartTimer();
  iconWanted_ = true;
  view_.SetIconActive(true);
  view_.SetIconAnimated(true);
}

void TrayWindow::BackupByHand() {
  runFinished_ = false;
  CopyOffTheMachine(view_.OpenBackupWindow(std::string(), [this] { RunClosingSteps(); }));
  // A finished run by hand has stopped the schedule; it goes on as after a scheduled run.
  if (runFinished_) RestoreSchedule();
  TellOwner(false);
}

void TrayWindow::ShowRequested() { view_.ShowWindow(); }

void TrayWindow::RunClosingSteps() {
  runFinished_ = true;
  view_.StopTimer();
  iconWanted_ = false;
  // Removing the icon would take its balloon with it.
  if (!noticeShowing_) view_.SetIconActive(false);
  view_.SetIconAnimated(false);
  view_.SetMinimised(false);
}

}  // namespace windowcore
