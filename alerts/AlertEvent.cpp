/*
 * Builds alert events and turns them into mail messages. Each factory calls Make with its kind and
 * a key made of a fixed prefix and the run folder or attempt. DescribeEvent takes the subject and
 * lead from WordingOf, then adds the shop, the local time, the folder and the reason. The message
 * date, UTC offset and id all come from the event's own time.
 */
#include "alerts/AlertEvent.h"

#include <cstdio>

#include "platform/LocalTime.h"

namespace alerts {
namespace {

struct Wording {
  const char* subject;
  const char* lead;
};

Wording WordingOf(AlertKind kind) {
  switch (kind) {
    case AlertKind::RunFailed:
      return {"Backup incompleto", "O backup terminou incompleto: nem todas as tabelas foram copiadas."};
    case AlertKind::RunNotStarted:
      return {"Backup não realizado", "O backup não pôde começar: nenhuma tabela foi copiada."};
    case AlertKind::RunNotVerified:
      return {"Backup não verificado",
              "O backup terminou, mas a verificação não confirmou que ele pode ser restaurado."};
    case AlertKind::CopyFailed:
      return {"Cópia externa do backup falhou",
              "A cópia do backup para fora deste computador falhou e não foi refeita."};
    case AlertKind::Silence:
      return {"Nenhum backup completo há mais de 24 horas",
              "Há mais de 24 horas não se faz um backup completo, embora haja horários programados."};
    case AlertKind::DailySummary:
      return {"Resumo diário do backup", "Resumo dos backups das últimas 24 horas."};
  }
  // Every case returns, so this is reached only for a value outside the enumerators; the lead is
  // then empty.
  return {"Aviso do backup", ""};
}

AlertEvent Make(AlertKind kind, std::string key, const std::string& runFolder, const std::string& reason,
                std::time_t when) {
  AlertEvent e;
  e.kind = kind;
  e.key = std::move(key);
  e.when = when;
  e.runFolder = runFolder;
  e.reason = reason;
  return e;
}

}  // namespace

AlertEvent RunFailed(const std::string& runFolder, const std::string& reason, std::time_t when) {
  // A folder "run7" gives the key "incompleto:run7".
  return Make(AlertKind::RunFailed, "incompleto:" + runFolder, runFolder, reason, when);
}

AlertEvent RunNotVerified(const std::string& runFolder, const std::string& reason, std::time_t when) {
  return Make(AlertKind::RunNotVerified, "nao-verificado:" + runFolder, runFolder, reason, when);
}

AlertEvent RunNotStarted(const std::string& attempt, const std::string& reason, std::time_t when) {
  // The runFolder is empty, so the attempt appears only in the key, and DescribeEvent leaves out
  // the "Pasta" line.
  return Make(AlertKind::RunNotStarted, "nao-realizado:" + attempt, "", reason, when);
}

AlertEvent CopyStayedFailed(const std::string& runFolder, const std::string& destination, const std::string& reason,
                            std::time_t when) {
  // The key joins the folder and the destination, so two destinations of one run get separate
  // keys. The reason gets the destination as its first line.
  return Make(AlertKind::CopyFailed, "copia:" + runFolder + " -> " + destination, runFolder,
              "Destino: " + destination + "\n" + reason, when);
}

std::string LocalTimeText(std::time_t when) {
  const std::tm t = platform::LocalTime(when);
  char text[64];
  // tm_mon counts from 0 and tm_year from 1900: tm_mday 5, tm_mon 0, tm_year 100 at 9:07 prints
  // "05/01/2000 09:07".
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour,
                t.tm_min);
  return text;
}

MailMessage DescribeEvent(const AlertEvent& event, const std::string& shopName) {
  const Wording w = WordingOf(event.kind);
  MailMessage m;
  m.subject = w.subject;
  // The subject gets " - shop" only for a named shop; the body prints "(sem nome)" instead.
  if (!shopName.empty()) m.subject.append(" - ").append(shopName);
  m.body.append("Loja: ").append(shopName.empty() ? std::string("(sem nome)") : shopName).append("\n");
  m.body.append("Quando: ").append(LocalTimeText(event.when)).append("\n");
  if (!event.runFolder.empty()) m.body.append("Pasta: ").append(event.runFolder).append("\n");
  m.body.append("\n").append(w.lead).append("\n");
  if (!event.reason.empty()) m.body.append("\n").append(event.reason).append("\n");
  m.body +=
      "\nMensagem enviada pelo Tarvix Backup. O registro tarvix-backup.log, na pasta dos backups, tem os "
      "detalhes.\n";
  m.date = event.when;
  // The offset is taken at the event's time rather than now, so it agrees with the date beside it.
  m.utcOffsetSeconds = platform::UtcOffsetSeconds(event.when);
  m.messageId = NewMessageId(event.when);
  return m;
}

}  // namespace alerts
