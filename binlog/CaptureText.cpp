// The capture's problems in words: English for the command line, Portuguese for the operator,
// saying what to set on the server.
#include "binlog/Capture.h"

namespace binlog {

// Every named case returns its own sentence built around detail; None gives an empty string, so
// callers can test the result for no problem.
std::string ProblemText(Problem problem, const std::string& detail) {
  switch (problem) {
    case Problem::None:
      return "";
    case Problem::NotMariaDB:
      return "the server is not MariaDB (" + detail + "): the capture follows MariaDB servers only";
    case Problem::LogBinOff:
      return "the server writes no binary log: start it with log_bin (and binlog_format=ROW, binlog_row_image=FULL, "
             "server_id)";
    case Problem::NotRowFormat:
      return "the server's binlog_format is " + detail + ": set binlog_format=ROW";
    case Problem::RowImageNotFull:
      return "the server's binlog_row_image is " + detail + ": set binlog_row_image=FULL";
    case Problem::NoPrivilege:
      return "the account may not read the binary log (" + detail +
             "): grant it REPLICATION SLAVE and BINLOG MONITOR (REPLICATION CLIENT before MariaDB 10.5)";
    case Problem::Gap:
      // The detail is the point after which the server's log is gone, so it comes right after
      // "after".
      return "the server no longer holds the log after " + detail +
             "; the archive has a gap there and goes on from the oldest log the server still has";
    case Problem::ServerIdInUse:
      return "another replica of the server uses the id " + detail + ": give the capture another with --server-id";
    case Problem::Connection:
      return "connection: " + detail + " (trying again)";
    case Problem::Archive:
      return "archive: " + detail;
  }
  // Reached only for a value outside the enumerators, such as a cast integer; the bare detail is
  // then returned.
  return detail;
}

// The same cases as ProblemText, in Portuguese; the ServerIdInUse text names no command-line
// option.
std::string ProblemTextPt(Problem problem, const std::string& detail) {
  switch (problem) {
    case Problem::None:
      return "";
    case Problem::NotMariaDB:
      return "o servidor não é MariaDB (" + detail + "): a captura do log binário só acompanha servidores MariaDB";
    case Problem::LogBinOff:
      return "o servidor não grava o log binário: inicie-o com log_bin, binlog_format=ROW, binlog_row_image=FULL e "
             "server_id";
    case Problem::NotRowFormat:
      return "o log binário do servidor está no formato " + detail + ": configure binlog_format=ROW";
    case Problem::RowImageNotFull:
      return "o servidor grava binlog_row_image=" + detail + ": configure binlog_row_image=FULL";
    case Problem::NoPrivilege:
      return "a conta não pode ler o log binário (" + detail +
             "): conceda REPLICATION SLAVE e BINLOG MONITOR (REPLICATION CLIENT antes do MariaDB 10.5)";
    case Problem::Gap:
      return "lacuna no arquivo do log binário: o servidor já apagou o log depois de " + detail +
             "; a captura continua a partir do log mais antigo que ele ainda tem";
    case Problem::ServerIdInUse:
      return "outra réplica do servidor usa o id " + detail + ": escolha outro para a captura";
    case Problem::Connection:
      return "sem conexão com o servidor: " + detail + " (tentando de novo)";
    case Problem::Archive:
      return "erro ao gravar o arquivo do log binário: " + detail;
  }
  // The same fallback as ProblemText: a value outside the enumerators gives the bare detail.
  return detail;
}

}  // namespace binlog
