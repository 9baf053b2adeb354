#include "app/ErrorText.h"

#include "access/MySQLError.h"

namespace app {
namespace {

QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString ServerText(const run::Failure& f) {
  // The access layer's own failures (a missing column, a closed dataset) carry the generic code.
  if (f.code == db::CR_UNKNOWN_ERROR) return QStringLiteral("Erro no acesso ao banco de dados: ") + Utf8(f.cause);
  if (f.code > db::CR_UNKNOWN_ERROR)
    return QStringLiteral("Falha na comunicação com o servidor MySQL (erro %1): ").arg(f.code) + Utf8(f.cause);
  return QStringLiteral("O servidor MySQL respondeu com o erro %1: ").arg(f.code) + Utf8(f.cause);
}

}  // namespace

QString FailureText(const run::Failure& f) {
  switch (f.kind) {
    case run::FailureKind::None:
      return {};
    case run::FailureKind::CreateFolder:
      return QStringLiteral("Não foi possível criar a pasta %1: %2").arg(Utf8(f.path), Utf8(f.cause));
    case run::FailureKind::CreateFile:
      return QStringLiteral("Não foi possível criar o arquivo %1: %2").arg(Utf8(f.path), Utf8(f.cause));
    case run::FailureKind::WriteFile:
      return QStringLiteral("Falha ao gravar %1: %2").arg(Utf8(f.path), Utf8(f.cause));
    case run::FailureKind::RenameFile:
      return QStringLiteral("Não foi possível renomear %1 para %2: %3").arg(Utf8(f.path), Utf8(f.target), Utf8(f.cause));
    case run::FailureKind::Server:
      return ServerText(f);
    case run::FailureKind::Stopped:
      return QStringLiteral("Interrompido pelo operador");
    case run::FailureKind::ConnectionBroken:
      return QStringLiteral("A conexão com o servidor falhou durante a tabela %1; as tabelas seguintes não foram "
                            "copiadas").arg(Utf8(f.path));
    case run::FailureKind::Other:
      break;
  }
  return QStringLiteral("Erro inesperado: ") + Utf8(f.message);
}

QString ErrorText(const std::exception& e) { return FailureText(run::FailureOf(e)); }

}  // namespace app
