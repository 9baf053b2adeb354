/*
 * Holds the session time zone at UTC while the object lives: the constructor saves the old zone's
 * text and sets '+00:00', and Restore or the destructor sets the saved text back as a quoted
 * literal.
 */
#include "dump/SessionTimeZone.h"

#include "access/Escape.h"
#include "access/MyQuery.h"

namespace dump {

TUtcSession::TUtcSession(db::TMyConnection& connection) : connection_(connection) {
  db::TMyQuery zone(&connection);
  zone.SetSQL("SELECT @@session.time_zone");
  zone.Open();
  saved_ = zone.Fields(0).AsString();
  zone.Close();
  connection.ExecSQL("SET time_zone = '+00:00'");
}

void TUtcSession::Restore() {
  // Set before the statement runs, so a failing Restore is not tried a second time by the
  // destructor.
  restored_ = true;
  std::string sql = "SET time_zone = ";
  db::AppendQuotedLiteral(sql, saved_, !connection_.GetIConnection().session().NoBackslashEscapes());
  connection_.ExecSQL(sql);
}

TUtcSession::~TUtcSession() {
  if (restored_) return;
  try {
    Restore();
  } catch (...) {}
}

}  // namespace dump
