#pragma once
// Round trips: a table's script replayed by the standard client into an empty copy of the table
// in a second database, and both tables compared value by value in hexadecimal.
#include <cstdio>
#include <memory>
#include <string>

#include "replay/StatementKind.h"
#include "replay/StatementReader.h"
#include "tests/dump/DumpFixture.h"
#include "tests/support/TestSystem.h"

namespace dumptest {

// How the standard client replays a script.
struct ClientSettings {
  std::string charset = "utf8mb4";  // --default-character-set
  std::string timeZone;             // the session's time zone; empty: the server's
  bool utf16 = false;               // the script is UTF-16LE after a byte-order mark
};

class ReplayTest : public DumpTest {
 protected:
  void SetUp() override {
    DumpTest::SetUp();
    copy_ = database_ + "_r";
  }
  void TearDown() override {
    testing_support::Exec("DROP DATABASE IF EXISTS `" + copy_ + "`");
    DumpTest::TearDown();
  }

  // A hexadecimal image of every value of every row of the table, ordered by its first column.
  // Texts that hide a difference are replaced: FLOAT by its exact DOUBLE, TIMESTAMP by its
  // instant, ENUM by its index and text.
  static std::string Image(const std::string& database, const std::string& table) {
    auto c = testing_support::MakeConnection(false, database);
    c->Open();
    db::TMyQuery columns(c.get());
    columns.SetSQL(
        "SELECT GROUP_CONCAT(CONCAT('IFNULL(HEX(CONCAT(', CASE DATA_TYPE"
        " WHEN 'float' THEN CONCAT('CAST(`', COLUMN_NAME, '` AS DOUBLE)')"
        " WHEN 'timestamp' THEN CONCAT('UNIX_TIMESTAMP(`', COLUMN_NAME, '`)')"
        " WHEN 'enum' THEN CONCAT('`', COLUMN_NAME, '`+0, '':'', `', COLUMN_NAME, '`')"
        " ELSE CONCAT('`', COLUMN_NAME, '`') END, ')),''-'')') ORDER BY ORDINAL_POSITION),"
        " MIN(IF(ORDINAL_POSITION = 1, COLUMN_NAME, NULL))"
        " FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = :db AND TABLE_NAME = :t");
    columns.ParamByName("db").SetAsString(database);
    columns.ParamByName("t").SetAsString(table);
    columns.Open();
    db::TMyQuery rows(c.get());
    rows.SetSQL("SELECT CONCAT_WS('|', " + columns.Fields(0).AsString() + ") FROM `" + table + "` ORDER BY `" +
                columns.Fields(1).AsString() + "`");
    rows.Open();
    std::string image;
    for (; !rows.Eof(); rows.Next()) image += rows.Fields(0).AsString() + "\n";
    return image;
  }

  // Replays the script into an empty copy of the table and expects the same rows.
  void ReplayAndCompare(const std::string& table, const std::string& script, const ClientSettings& client = {}) {
    testing_support::RecreateDatabase(copy_);
    testing_support::Exec("CREATE TABLE `" + copy_ + "`.`" + table + "` LIKE `" + database_ + "`.`" + table + "`");
    std::string bytes = script;
    if (client.utf16) {  // the client reads UTF-8; the content is the same
      std::u16string text;
      for (size_t i = 2; i + 1 < script.size(); i += 2)
        text += static_cast<char16_t>(static_cast<unsigned char>(script[i]) |
                                      (static_cast<unsigned char>(script[i + 1]) << 8));
      bytes = platform::Utf16ToUtf8(text);
    }
    if (testing_support::SqlClient().empty())
      ReplayOverConnection(bytes, client);
    else
      ReplayWithClient(bytes, client);
    const std::string replayed = Image(copy_, table), original = Image(database_, table);
    if (replayed != original) {
      size_t at = 0;
      while (at < replayed.size() && at < original.size() && replayed[at] == original[at]) ++at;
      ADD_FAILURE() << "replayed rows differ at byte " << at << ": ..." << original.substr(at > 40 ? at - 40 : 0, 80)
                    << "... became ..." << replayed.substr(at > 40 ? at - 40 : 0, 80) << "...";
    }
  }

  // Dumps the table with the fixture's component and replays it.
  std::string RoundTrip(const std::string& table, const ClientSettings& client = {}) {
    const std::string script = Dump(table);
    ReplayAndCompare(table, script, client);
    return script;
  }

  std::string copy_;

 private:
  void ReplayWithClient(const std::string& bytes, const ClientSettings& client) {
    const std::string path = dir_ + "/replay.sql";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::string cmd = testing_support::SqlClient() + " --no-defaults --default-character-set=" + client.charset +
                      " -h" + testing_support::TestHost() + " -P" + std::to_string(testing_support::TestPort()) +
                      " -uroot -p" + testing_support::kRootPassword;
    if (!client.timeZone.empty()) cmd += " \"--init-command=SET time_zone='" + client.timeZone + "'\"";
    cmd += " " + copy_ + " < " + path + " 2>&1";
    const testing_support::CommandResult r = testing_support::RunCommand(cmd);
    ASSERT_EQ(r.status, 0) << r.output;
  }

  // Where the standard client cannot be started (a Windows build under wine), the script's
  // statements go one by one, as they stand, over a connection of our own in the client's
  // character set and time zone.
  void ReplayOverConnection(const std::string& bytes, const ClientSettings& client) {
    auto c = testing_support::MakeConnection(true, copy_);
    c->Options.Charset = client.charset;
    c->Open();
    if (!client.timeZone.empty()) c->ExecSQL("SET time_zone='" + client.timeZone + "'");
    restore::StatementReader reader(std::make_unique<restore::TextSource>(bytes));
    for (restore::Statement s; reader.Next(s);) {
      c->ExecSQL(s.text);
      if (restore::SetsSqlMode(s.text)) {
        c->SetCheckBackslashes(true);  // asks the server for its mode again
        reader.SetBackslashEscapes(c->GetIConnection().FNeedBackslashes);
      }
    }
  }
};

}  // namespace dumptest
