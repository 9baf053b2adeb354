/*
 * Sets up the program-wide connection with fixed system credentials, pooling and the direct
 * protocol, and the company table read through it. CarregaConfiguracao applies Admin.ini's
 * settings to that connection and opens both, AbrirEmpresa reopens them with the settings already
 * applied, and Fechar closes them. tbconfiguracaoNome reads Nome from the current row and gives an
 * empty text when there is nothing to read.
 */
#include "windowcore/DataModule.h"

namespace windowcore {

// The table is given the connection's address here, so it reads through MyConnection1 whenever it
// is opened.
DataModule::DataModule(ProgramContext& context) : tbconfiguracao(&MyConnection1), FContext(context) {
  MyConnection1.Username = run::kSystemUser;
  MyConnection1.Password = run::kSystemPassword;
  MyConnection1.LoginPrompt = false;
  MyConnection1.ConnectionTimeout = 120;
  MyConnection1.Pooling = true;
  // Always the direct protocol: the DIRECT key belongs to the backup window only.
  MyConnection1.Options.Direct = true;

  tbconfiguracao.SetTableName("configuracao");
  for (const db::TPersistentField& f : {db::TPersistentField{"Controle", 0},
                                        {"Nome", 50},
                                        {"Endereco", 50},
                                        {"Bairro", 40},
                                        {"Cidade", 40},
                                        {"Estado", 2},
                                        {"Cep", 8},
                                        {"Tel1", 15},
                                        {"Tel2", 15},
                                        {"Fax", 15},
                                        {"Email", 50},
                                        {"Setor", 50},
                                        {"Cpf", 14},
                                        {"Cnpj", 15},
                                        {"Insc", 15},
                                        {"NomeResponsavel", 50},
                                        {"Email02", 50}})
    tbconfiguracao.AddPersistentField(f);
}

DataModule::~DataModule() = default;

std::string DataModule::tbconfiguracaoNome() {
  // A closed table or one with no row gives an empty name instead of a read error; so does a table
  // without a Nome field.
  if (!tbconfiguracao.Active() || tbconfiguracao.Eof()) return {};
  db::TField* nome = tbconfiguracao.FindField("Nome");
  return nome ? nome->AsString() : std::string();
}

// Each call replaces all four times with what Admin.ini holds at that moment.
void DataModule::Carregahora() { HorasProgramadas = FContext.ReadSettings().times; }

void DataModule::CarregaConfiguracao() {
  const run::AdminSettings local = FContext.ReadSettings();
  // The settings are checked before anything touches the connection, so a throw here leaves
  // MyConnection1 as it was.
  local.CheckWithDatabase();
  db::ServerSettings server = run::IniLogin(local);
  // Always the direct protocol: the DIRECT key belongs to the backup window only.
  server.direct = true;
  // Carries the constructor's 120 seconds into the settings applied next.
  server.connectTimeout = MyConnection1.ConnectionTimeout;
  db::ApplyServerSettings(server, MyConnection1, local.database);
  MyConnection1.Open();
  tbconfiguracao.Open();
}

void DataModule::AbrirEmpresa() {
  MyConnection1.Open();
  tbconfiguracao.Open();
}

void DataModule::Fechar() {
  // The table is closed before the connection it reads through.
  tbconfiguracao.Close();
  MyConnection1.Close();
}

}  // namespace windowcore
