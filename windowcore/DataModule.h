#pragma once
// The data module: the program-wide connection, the company table whose name the windows show,
// the load of the connection settings and the reader of the four schedule times. Its front end
// owns the timer that loads the settings ten seconds after start.
#include <array>
#include <string>

#include "access/MyConnection.h"
#include "access/MyTable.h"
#include "windowcore/ProgramContext.h"

namespace windowcore {

class DataModule {
 public:
  explicit DataModule(ProgramContext& context);
  virtual ~DataModule();

  db::TMyConnection MyConnection1;
  db::TMyTable tbconfiguracao;

  // Nome of the company table's current row, 8-bit text in the ANSI code page; empty while the
  // table is closed or has no row.
  std::string tbconfiguracaoNome();

  // Reloads the four schedule times from Admin.ini (empty when absent).
  void Carregahora();
  // horaprog, horaprog01, horaprog02 and horaprog03, as Carregahora last read them.
  std::array<std::string, 4> HorasProgramadas;

  // Reads Admin.ini's connection settings into MyConnection1, connects and opens the company
  // table; throws what fails, the settings staying for a later connect.
  void CarregaConfiguracao();

  // Connects and opens the company table (a scheduled opening); an open one stays open.
  virtual void AbrirEmpresa();
  // What a finished run does to the data module: company table closed, connection closed.
  virtual void Fechar();

 protected:
  ProgramContext& FContext;
};

}  // namespace windowcore
