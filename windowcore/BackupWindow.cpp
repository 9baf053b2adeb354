#include "windowcore/BackupWindow.h"

#include <utility>

#include "alerts/Alerts.h"
#include "dump/DumpSettings.h"
#include "platform/AppPaths.h"
#include "platform/TextEncoding.h"
#include "replay/AfterRun.h"
#include "run/BackupRun.h"
#include "run/FailureText.h"
#include "run/FreeSpace.h"
#include "runfiles/RunFolder.h"
#include "windowcore/OperatorText.h"

namespace windowcore {
namespace {

constexpr const char* kChooseFolder = "Selecione a pasta do Backup";
constexpr const char* kCancelQuestion = "Cancelar o backup em andamento?";
constexpr const char* kCancelled = "Backup cancelado pelo operador; as tabelas seguintes não foram copiadas.";

// The first count characters, never splitting a surrogate pair.
std::u16string FirstCharacters(const std::u16string& s, size_t count) {
  size_t i = 0;
  for (size_t n = 0; i < s.size() && n < count; ++n) i += (s[i] >= 0xD800 && s[i] < 0xDC00 && i + 1 < s.size()) ? 2 : 1;
  return s.substr(0, i);
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += (all.empty() ? "" : "\r\n") + l;
  return all;
}

}  // namespace

BackupWindow::BackupWindow(ProgramContext& context, DataModule* dataModule, BackupView& view)
    : MyTabela(&MyConnection1), context_(context), dataModule_(dataModule), view_(view) {
  MyDump1.SetSettings(dump::BackupDumpSettings());
  MyTabela.SetTableName("tabelasbackup");
  MyTabela.AddPersistentField({"id", 0});
  MyTabela.AddPersistentField({"descricao", 50});
}

BackupWindow::~BackupWindow() {
  // Nothing more reaches the view; a worker still running stops at its next check.
  stop_ = true;
  bridge_.Abandon();
  if (worker_.joinable()) worker_.join();
  // The datasets and the dump hold on to the connections; let go of them first.
  MyDump1.SetConnection(nullptr);
  MyTabela.Close();
}

void BackupWindow::Create() {
  try {
    ConectarBanco();
    view_.ShowGenerate(false);
  } catch (const std::exception& e) {
    outcome_ = Outcome::NotDone;
    reason_ = ErrorText(e);
    view_.Message(MessageKind::Error, kProgramTitle, reason_);
  }
}

void BackupWindow::ConectarBanco() {
  try {
    runfiles::CreateFolderWithParents(context_.ExecutableFolder() + "backup");
  } catch (const std::exception&) {
    // Nothing uses this folder; a failure to create it does not matter.
  }

  const run::AdminSettings local = context_.ReadSettings();
  if (!local.fileExists) {
    std::string text =
        "Está faltando um ou mais arquivos acessórios (INI).\r\n\r\n"
        "O Sistema não pode ser iniciado !";
    // A portable folder is the only place; an installed program also looks in the user's and
    // the system's configuration folders, and says where.
    if (context_.AdminIniPlaces().size() > 1) {
      text += "\r\n\r\nProcurado em:";
      for (const std::string& place : context_.AdminIniPlaces()) text += "\r\n" + place;
    }
    view_.Message(MessageKind::Error, "ERRO FALTAL", text);
    context_.EndProgram(0);
    return;
  }
  local.CheckWithDatabase();

  auto configure = [&](db::TMyConnection& c) {
    db::ApplyServerSettings(run::IniLogin(local), c, local.database);
    c.Open();
  };
  configure(MyConnection1);
  // A backup window opened inside a run would otherwise wait a long time for the metadata lock
  // the run's snapshot holds on the work table.
  MyConnection1.ExecSQL("SET SESSION lock_wait_timeout = 30");

  configure(conServidor);
  // A run held up by a question to the operator must not be cut off by the server mid-table.
  conServidor.ExecSQL("SET SESSION net_read_timeout = 28800, net_write_timeout = 28800");

  MyDump1.SetConnection(&conServidor);
  MyDump1.SetTableNames(u"");

  // The company's name comes as the connection's character set gives it: UTF-8.
  company_ = dataModule_ ? dataModule_->tbconfiguracaoNome() : std::string();
  view_.SetCompanyLine("Loja : " + company_);
}

void BackupWindow::ChooseFolderPressed() {
  const std::optional<std::string> chosen = view_.ChooseFolder("Pasta do Back-up", "Selecione", view_.FolderText());
  view_.SetFolderText(chosen.value_or(std::string()));
  if (!chosen || chosen->empty()) {
    view_.Message(MessageKind::Warning, kWarningCaption, kChooseFolder);
    return;
  }
  view_.ShowGenerate(true);
}

void BackupWindow::StartUnattended(const std::string& folder) {
  unattended_ = true;
  view_.SetFolderText(folder);
  view_.AfterDelay(0, [this] { GeneratePressed(); });
}

void BackupWindow::GeneratePressed() {
  // A press while this window's run works must not start another.
  if (generating_) return;
  const std::string folder = view_.FolderText();
  if (folder.empty()) {
    view_.Message(MessageKind::Warning, kWarningCaption, kChooseFolder);
    return;
  }
  view_.ShowGenerate(false);
  generating_ = true;
  stop_ = false;
  working_ = true;
  failures_.clear();
  lastProgressName_.clear();
  lastProgressPercent_ = -1;
  progressEvents_ = 0;
  if (worker_.joinable()) worker_.join();
  // The folder is fixed now: a folder chosen during the run does not move it.
  worker_ = std::thread([this, folder] { Work(folder); });
}

void BackupWindow::Work(const std::string& chosenFolder) {
  run::RunResult result;
  try {
    const run::AdminSettings local = context_.ReadSettings();
    run::RunRequest request{MyConnection1, MyDump1,          conServidor.Database,
                            chosenFolder,  context_.Clock(), local.threads};
    request.compress = local.compress;
    result = run::RunBackup(request, *this);
  } catch (const std::exception& e) {
    // RunBackup has said it in the run log when it got as far as the folder's log.
    const std::string reason = ErrorText(e);
    alerts::Alerts(context_.ReadSettings().alerts, context_.Clock())
        .Raise(alerts::RunNotStarted(chosenFolder, reason, context_.Now()), chosenFolder);
    bridge_.Post([this, reason] { RunNotDone(reason, true); });
    return;
  }
  FinishAfterRun(result, chosenFolder);
  bridge_.Post([this, result] { RunEnded(result); });
}

// The verification and retention after a run, said in the window's lines and its failures.
class BackupWindow::AfterRunLines final : public restore::AfterRunObserver {
 public:
  explicit AfterRunLines(BackupWindow& window) : window_(window) {}
  void VerificationStarting() override {
    window_.Message("");
    window_.Message("***** Verificando");
  }
  void TableVerified(const restore::TableVerdict& t) override {
    window_.Message("* " + t.table + ": " + t.detail);
    if (!t.ok) window_.failures_.push_back("Verificação da tabela " + t.table + ": " + t.detail);
  }
  void VerificationNotDone(const std::string& why) override {
    window_.failures_.push_back(window_.stop_ ? std::string("Verificação interrompida pelo operador.")
                                              : "Verificação não realizada: " + why);
  }
  void RunDeleted(const std::string& path) override { window_.Message("* Backup antigo apagado: " + path); }
  void DeleteFailed(const std::string& failure) override { window_.Message("* Não foi possível apagar " + failure); }

 private:
  BackupWindow& window_;
};

void BackupWindow::FinishAfterRun(const run::RunResult& result, const std::string& chosenFolder) {
  const run::AdminSettings local = context_.ReadSettings();
  restore::AfterRunRequest request;
  static_cast<db::ServerSettings&>(request.settings) = db::ServerSettingsOf(conServidor);
  request.database = conServidor.Database;
  request.chosenFolder = chosenFolder;
  request.runFolder = result.folder;
  // A run with a failure the window saw is neither verified nor lets older runs go.
  request.runComplete = result.Complete() && failures_.empty();
  request.verify = local.verify;
  request.keep = local.keep;
  request.keepIgnored = local.keepIgnored;
  request.clock = context_.Clock();
  request.cancel = &stop_;
  request.alerts = local.alerts;
  if (request.alerts.shopName.empty()) request.alerts.shopName = company_;
  request.failures = run::RunFailuresText(result);
  AfterRunLines lines(*this);
  const restore::AfterRunOutcome outcome = restore::FinishRun(request, lines);
  chosenFolder_ = chosenFolder;
  provenRunFolder_ = outcome.proven ? result.folder : std::string();
  // An object of the run's own structure that could not be made fails the proof.
  if (outcome.report)
    for (const std::string& failure : outcome.report->structureFailures) {
      Message("* Estrutura: " + failure);
      failures_.push_back("Verificação da estrutura: " + failure);
    }
}

void BackupWindow::EndOnWindowThread(std::function<void()> end) {
  working_ = false;
  if (worker_.joinable()) worker_.join();
  // Shown once the operator has answered the close box's question.
  if (asking_) {
    pendingEnd_ = std::move(end);
    return;
  }
  end();
}

void BackupWindow::RunNotDone(const std::string& reason, bool logged) {
  EndOnWindowThread([this, reason, logged] {
    generating_ = false;
    outcome_ = Outcome::NotDone;
    reason_ = reason;
    failureLogged_ = logged;
    view_.Message(MessageKind::Error, kProgramTitle, reason);
    // Nobody is there to close the window: it goes after a minute, its boxes having closed.
    if (unattended_) view_.AfterDelay(kUnattendedCloseMs, [this] { view_.CloseWindow(); });
  });
}

void BackupWindow::RunEnded(const run::RunResult& result) {
  EndOnWindowThread([this, folder = result.folder] {
    outcome_ = failures_.empty() ? Outcome::Complete : Outcome::Incomplete;
    reason_ = Joined(failures_);
    if (failures_.empty())
      view_.Message(MessageKind::Plain, kProgramTitle, "Backup completo em: " + folder);
    else
      view_.Message(MessageKind::Warning, kWarningCaption, "Backup incompleto em: " + folder + "\r\n\r\n" + reason_);

    if (dataModule_) dataModule_->Fechar();
    MyTabela.Close();
    MyConnection1.Close();
    conServidor.Close();
    generating_ = false;
    if (OnRunEnd) OnRunEnd();
    view_.CloseWindow();
  });
}

BackupWindowResult BackupWindow::Result() const {
  // A failure the window saw after the after-run step (a structure object) still counts.
  const bool proven = outcome_ == Outcome::Complete;
  return {outcome_, reason_, failureLogged_, proven ? provenRunFolder_ : std::string(), chosenFolder_};
}

bool BackupWindow::CloseRequested() {
  if (!working_) return true;
  // The work goes on only while the window stays: a run nobody can see must not be left behind.
  if (stop_ || asking_) return false;
  asking_ = true;
  const bool yes = view_.Ask(kWarningCaption, kCancelQuestion);
  asking_ = false;
  if (yes) stop_ = true;
  if (pendingEnd_) std::exchange(pendingEnd_, nullptr)();
  return false;
}

void BackupWindow::Message(const std::string& line) {
  bridge_.Post([this, line] { view_.AddMessage(line); });
}

void BackupWindow::RunFolderCreated(const std::string&) {
  bridge_.Post([this] { view_.ClearMessages(); });
}

void BackupWindow::SpaceShort(uint64_t available, uint64_t previousRun) {
  Message("* Aviso: espaço livre de " + run::MegabytesText(available) + ", e o backup anterior ocupou " +
          run::MegabytesText(previousRun) + ": este pode não caber");
}

void BackupWindow::TablesListed(const std::vector<std::u16string>& tables) {
  MyTabela.Close();
  MyTabela.EmptyTable();
  MyTabela.Open();
  // The work table keeps a cut copy of each name, in the connection's character set (UTF-8): a
  // name in the system's code page would be refused by the server as a broken string. The dumps
  // use the names as the catalogue gave them, which a 50-character column cannot always hold.
  for (const std::u16string& table : tables) {
    MyTabela.Append();
    MyTabela.SetFieldValue("descricao", platform::Utf16ToUtf8(FirstCharacters(table, 50)));
    MyTabela.Post();
  }
}

void BackupWindow::RunStarting(size_t tableCount) {
  MyTabela.Close();
  MyTabela.Open();
  MyTabela.First();
  bridge_.Post([this, tableCount] {
    context_.RunMessages.FContadorEventos = 0;
    view_.ClearMessages();
    // A range of 0..0 would turn the bar into a busy indicator.
    view_.SetTablesBar(0, tableCount > 0 ? static_cast<int>(tableCount) : 1);
  });
}

void BackupWindow::TableStarted(size_t index, size_t count, const std::u16string&) {
  const int position = static_cast<int>(index) + 1;
  // The window shows the table before its rows are read.
  bridge_.PostAndWait([this, position, count] {
    view_.SetTablesBar(position, count > 0 ? static_cast<int>(count) : 1);
    view_.SetTablesLabel("Arquivos Copiados : " + std::to_string(position) +
                         " /  Total de Arquivos : " + std::to_string(count));
  });
}

void BackupWindow::Progress(const std::u16string& name, int32_t num, int32_t, int32_t percent) {
  // Raised for every row: only what changes the window crosses to its thread, and a table's
  // first event waits there, so its line is shown before its rows are written.
  const bool newName = name != lastProgressName_;
  if (progressEvents_ >= 2 && !newName && percent == lastProgressPercent_) return;
  ++progressEvents_;
  lastProgressPercent_ = percent;
  if (newName) lastProgressName_ = name;
  auto show = [this, name, num, percent] { ShowProgress(name, num, percent); };
  if (newName)
    bridge_.PostAndWait(show);
  else
    bridge_.Post(show);
}

void BackupWindow::ShowProgress(const std::u16string& name, int32_t num, int32_t percent) {
  if (percent != percentShown_) {
    percentShown_ = percent;
    view_.SetTableProgress(percent, std::to_string(percent) + "%");
  }
  RunMessageState& state = context_.RunMessages;
  if (state.FContadorEventos == 0) {
    view_.AddMessage("");
    view_.AddMessage("***** Gerando SQL");
    state.FContadorEventos = 1;
  } else if (state.FContadorEventos == 1) {
    view_.AddMessage("");
    view_.AddMessage("***** Gravando SQL");
    state.FContadorEventos = 2;
  }
  if (name != state.FUltimoObjeto) {
    state.FUltimoObjeto = name;
    view_.AddMessage("* Tabela = " + std::to_string(num) + " - " + platform::Utf16ToUtf8(UnquotedName(name)));
  }
}

void BackupWindow::TableFinished(size_t, const run::TableOutcome& r) {
  if (!MyTabela.Eof()) MyTabela.Next();
  const std::string table = platform::Utf16ToUtf8(r.table);
  const std::string file = r.path.substr(r.path.find_last_of(platform::PathDelimiter()) + 1);
  if (r.escapedName && r.ok) Message("* Tabela " + table + " gravada como " + file);
  for (const std::string& warning : r.warnings) Message("* Aviso: " + warning);
  if (r.stopped) {
    Message("* Tabela " + table + " interrompida; a parte gravada ficou em " + file);
  } else if (!r.ok) {
    const std::string line = table + ": " + run::FailureText(r.failure);
    Message("* Erro na tabela " + line);
    failures_.push_back(line);
  }
}

void BackupWindow::RunFinished(const run::RunResult& result) {
  // What of the structure could not be read (privileges): the rows are whole all the same.
  for (const std::string& problem : result.structure.problems) Message("* Estrutura: aviso: " + problem);
  // Not a failure of the backup itself, but nobody would see it anywhere else.
  if (!result.logFailure.empty()) Message("* Não foi possível gravar o registro de backups " + result.logFailure);
  if (result.stopped) {
    Message(std::string("* ") + kCancelled);
    failures_.push_back(kCancelled);
  }
  if (!result.failure.Failed()) return;
  const std::string text = run::FailureText(result.failure);
  Message("* Erro: " + text);
  failures_.push_back(text);
}

}  // namespace windowcore
