/*
 * Turns Failure values into Portuguese text for the operator. FailureText switches on the kind and
 * fills in path, target, cause or message. Server failures go to ServerText, which tests in turn:
 * the table of known codes, the access layer's generic code, the auth-plugin code, other codes
 * above the generic one, and last the server's plain errors. RunFailuresText joins one line per
 * failed table with the run-level failure.
 */
#include "run/FailureText.h"

#include "access/MySQLError.h"
#include "platform/TextEncoding.h"

namespace run {
namespace {

// The server's errors an operator meets most, said in Portuguese before the server's own words.
struct KnownError {
  unsigned code;
  const char* text;
};
// Codes 2002 and 2003 share a text, as do 2006 and 2013.
constexpr KnownError kKnownErrors[] = {
    {1040, "O servidor MySQL recusou a conexão: conexões demais abertas"},
    {1044, "O servidor MySQL negou o acesso a este banco de dados para o usuário"},
    {1045, "O servidor MySQL recusou o usuário ou a senha"},
    {1049, "O banco de dados não existe no servidor MySQL"},
    {1146, "A tabela não existe no servidor MySQL"},
    {1205, "O servidor MySQL não liberou a tabela a tempo (outra operação a bloqueia)"},
    {2002, "Não foi possível conectar ao servidor MySQL"},
    {2003, "Não foi possível conectar ao servidor MySQL"},
    {2005, "O endereço do servidor MySQL não foi encontrado"},
    {2006, "A conexão com o servidor MySQL foi perdida"},
    {2013, "A conexão com o servidor MySQL foi perdida"},
    {2026, "Falha no TLS da conexão com o servidor MySQL (certificado ou protocolo)"},
};

std::string ServerText(const Failure& f) {
  const std::string code = std::to_string(f.code);
  for (const KnownError& known : kKnownErrors)
    if (known.code == f.code) return std::string(known.text) + " (erro " + code + "): " + f.cause;
  // The access layer's own failures (a missing column, a closed dataset) carry the generic code.
  if (f.code == db::CR_UNKNOWN_ERROR) return "Erro no acesso ao banco de dados: " + f.cause;
  // This is tested before the range check below, so this code gets its own advice and not the
  // communication text.
  if (f.code == db::CR_AUTH_PLUGIN_ERR)
    return "A senha não foi enviada ao servidor (erro " + code +
           "): a conta pede a própria senha e a conexão não tem TLS verificado. Use TLS (SSL=EXIGIR, com SSLCA), "
           "informe a chave pública do servidor (CHAVEPUBLICA) ou permita a chave que o servidor envia "
           "(BUSCARCHAVE=S, só numa rede de confiança). " +
           f.cause;
  // Any code above CR_UNKNOWN_ERROR not matched earlier reads as a communication failure; lower
  // codes are reported as the server's own error.
  if (f.code > db::CR_UNKNOWN_ERROR) return "Falha na comunicação com o servidor MySQL (erro " + code + "): " + f.cause;
  return "O servidor MySQL respondeu com o erro " + code + ": " + f.cause;
}

}  // namespace

std::string FailureText(const Failure& f) {
  switch (f.kind) {
    case FailureKind::None:
      return {};
    case FailureKind::CreateFolder:
      return "Não foi possível criar a pasta " + f.path + ": " + f.cause;
    case FailureKind::CreateFile:
      return "Não foi possível criar o arquivo " + f.path + ": " + f.cause;
    case FailureKind::WriteFile:
      return "Falha ao gravar " + f.path + ": " + f.cause;
    case FailureKind::RenameFile:
      return "Não foi possível renomear " + f.path + " para " + f.target + ": " + f.cause;
    case FailureKind::Server:
      return ServerText(f);
    case FailureKind::Stopped:
      return "Interrompido pelo operador";
    case FailureKind::ConnectionBroken:
      return "A conexão com o servidor falhou durante a tabela " + f.path + "; as tabelas seguintes não foram copiadas";
    case FailureKind::Settings:
      return f.cause;
    case FailureKind::Other:
      // Other, and any kind not listed, falls through to the generic text, which uses message and
      // not cause.
      break;
  }
  return "Erro inesperado: " + f.message;
}

std::string RunFailuresText(const RunResult& result) {
  std::string text;
  for (const TableOutcome& t : result.tables)
    if (!t.ok) text += "tabela " + platform::Utf16ToUtf8(t.table) + ": " + FailureText(t.failure) + "\n";
  if (result.failure.Failed()) text += FailureText(result.failure) + "\n";
  // The stop line is added only when nothing else was listed.
  if (text.empty() && result.stopped) text = "Interrompido pelo operador\n";
  return text;
}

}  // namespace run
