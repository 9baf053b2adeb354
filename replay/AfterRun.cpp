/*
 * Finishes a run. FinishRun opens the run log and notes an ignored MANTER value. It verifies a
 * complete run when asked, applies retention only to a proven run with a positive keep, and then
 * raises the owner's alert. Verify reports each table verdict to the observer and the log, and
 * turns a thrown verification into verifyError. RaiseAlerts picks one of three alerts: failed, not
 * verified or proven.
 */
#include "replay/AfterRun.h"

#include <atomic>

#include "alerts/Alerts.h"
#include "run/RunLog.h"

namespace restore {
namespace {

bool Verify(const AfterRunRequest& request, AfterRunObserver& observer, run::RunLog& log, AfterRunOutcome& out) {
  observer.VerificationStarting();
  try {
    // VerifyRun takes a flag by reference. Without a cancel flag in the request it gets a local
    // one that is never set, so the verification runs to its end.
    const std::atomic<bool> never{false};
    out.report = VerifyRun(request.settings, request.database, request.runFolder, request.threads, observer,
                           request.cancel ? *request.cancel : never);
  } catch (const std::exception& e) {
    out.verifyError = e.what();
    log.Line("verificação: não realizada: " + out.verifyError);
    observer.VerificationNotDone(out.verifyError);
    return false;
  }
  for (const TableVerdict& t : out.report->tables) {
    observer.TableVerified(t);
    if (!t.ok) log.Line("verificação: tabela " + t.table + ": " + t.detail);
  }
  for (const std::string& f : out.report->structureFailures) log.Line("verificação: estrutura não criada: " + f);
  const bool ok = out.report->AllOk();
  log.Line((ok ? "verificação: ok, " : "verificação: falhou, ") + request.runFolder);
  return ok;
}

// An error that stopped the verification takes precedence; otherwise the text has one line per
// failed table, and structure failures are not included.
std::string VerificationFailures(const AfterRunOutcome& out) {
  if (!out.verifyError.empty()) return "Verificação não realizada: " + out.verifyError;
  std::string text;
  if (out.report)
    for (const TableVerdict& t : out.report->tables)
      if (!t.ok) text += "tabela " + t.table + ": " + t.detail + "\n";
  return text;
}

// Each run is an event of its own, so its folder names it.
void RaiseAlerts(const AfterRunRequest& request, const AfterRunOutcome& out) {
  alerts::Alerts owner(request.alerts, request.clock);
  const std::time_t now = request.clock();
  if (!request.runComplete)
    owner.Raise(alerts::RunFailed(request.runFolder, request.failures, now), request.chosenFolder);
  else if (!out.proven)
    owner.Raise(alerts::RunNotVerified(request.runFolder, VerificationFailures(out), now), request.chosenFolder);
  else
    owner.RunProven(request.runFolder, request.chosenFolder);
}

}  // namespace

AfterRunOutcome FinishRun(const AfterRunRequest& request, AfterRunObserver& observer) {
  AfterRunOutcome out;
  run::RunLog log(request.chosenFolder, request.clock);
  if (!request.keepIgnored.empty())
    log.Line("MANTER=" + request.keepIgnored + " não é um número de 0 ou mais: todos os backups são mantidos");
  // An incomplete run is never verified and never lets retention delete anything, but RaiseAlerts
  // still reports it as failed.
  out.proven = request.runComplete;
  if (out.proven && request.verify) out.proven = Verify(request, observer, log, out);
  // Only a whole (and, when asked, proven) run lets older runs go.
  if (out.proven && request.keep > 0) {
    out.retention = run::ApplyRetention(request.chosenFolder, request.runFolder, request.keep, request.clock);
    for (const std::string& path : out.retention.deleted) observer.RunDeleted(path);
    for (const std::string& failure : out.retention.failures) observer.DeleteFailed(failure);
  }
  RaiseAlerts(request, out);
  return out;
}

}  // namespace restore
