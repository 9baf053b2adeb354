#pragma once
// The fixture of the tarvix-restore suites: a source and a copy database of the test's own, the
// shop's tables, tarvix-dump and tarvix-restore run as a user runs them, and images of tables to
// compare byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "access/MyQuery.h"
#include "dump/Zstd.h"
#include "replay/ByteSource.h"
#include "replay/ConnectionSettings.h"
#include "replay/ScratchDatabase.h"
#include "runfiles/Manifest.h"
#include "runfiles/Sha256.h"
#include "tests/support/LiveServer.h"
#include "tests/support/TestSystem.h"

namespace restoretest {

namespace fs = std::filesystem;
using testing_support::Exec;

struct Result {
  int status;
  std::string output;  // standard output and error
};

inline Result RunCommand(const std::string& command) {
  const testing_support::CommandResult r = testing_support::RunCommand(command + " 2>&1");
  return {r.status, r.output};
}

// A path as one argument of the shell's command line, on either system's shell.
inline std::string Quote(const std::string& s) { return "\"" + s + "\""; }

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline std::string ReadScript(const std::string& path) {
  auto source = restore::OpenScript(path);
  std::string out;
  char piece[65536];
  while (size_t n = source->Read(piece, sizeof piece)) out.append(piece, n);
  return out;
}

// Every column kind the dump renders, with the awkward values of each.
inline const char* kEveryKind =
    "CREATE TABLE todos (id INT PRIMARY KEY, i TINYINT, u BIGINT UNSIGNED, d DECIMAL(20,6), f FLOAT, g DOUBLE,"
    " y YEAR, dt DATE, tm TIME(6), dtm DATETIME(3), ts TIMESTAMP NULL, b BIT(12), c CHAR(5), v VARCHAR(100),"
    " lv VARCHAR(400), vb VARCHAR(20) COLLATE utf8mb4_bin, e ENUM('a','ção'), s SET('x','y','z'), bi BINARY(4),"
    " vbi VARBINARY(300), tb TINYBLOB, bl LONGBLOB, tx TEXT, j JSON, geo GEOMETRY,"
    " l1 VARCHAR(20) CHARACTER SET latin1, gen INT AS (id * 2) VIRTUAL)";
inline const char* kEveryKindRows =
    "INSERT INTO todos (id, i, u, d, f, g, y, dt, tm, dtm, ts, b, c, v, lv, vb, e, s, bi, vbi, tb, bl, tx, j, geo, l1)"
    " VALUES"
    " (1, -128, 18446744073709551615, -12345678901234.123456, 1.17549e-38, -2.2250738585072014e-308, 1901,"
    "  '0000-00-00', '-838:59:59.000000', '0000-00-00 00:00:00.000', NULL, b'101010101010', 'ab', "
    "'d''agua\\nfria\\\\;',"
    "  REPEAT('çã\\'\"', 90), 'Ab', 'ção', 'x,z', 0x00410D00, 0x00, '', '', '', '[1, \"a\\\\b\"]',"
    "  ST_GeomFromText('LINESTRING(0 0, 1 1)'), 'São Paulo'),"
    " (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,"
    "  NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
    " (3, 0, 0, 0, 0, 1e300, 2155, '9999-12-31', '00:00:00.5', '2038-01-19 03:14:07.999', '2023-04-08 12:04:23',"
    "  b'0', '', '', '', '', 'a', '', '', 0x1A5C27220D0A3B, 0xFF, 0x00FF, 'emoji 😀 \\Z', '{}',"
    "  ST_GeomFromText('POINT(1 1)'), '')";

class RestoreTool : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = testing_support::PerTestDatabase("rst");
    dst_ = src_ + "_c";  // names are at most 48 characters, so this stays within 64
    testing_support::RecreateDatabase(src_);
    testing_support::RecreateDatabase(dst_);
    dir_ = testing_support::NewTempFolder("tarvix-restoretest");
  }
  void TearDown() override {
    fs::remove_all(dir_);
    Exec("DROP DATABASE IF EXISTS `" + src_ + "`");
    Exec("DROP DATABASE IF EXISTS `" + dst_ + "`");
  }

  // The schema most tests use: every column kind, a parent and a child with a foreign key,
  // a name with a blank, an empty table, a view, and a table large enough to join rows.
  void MakeShop() {
    for (const std::string& sql : {
             std::string(kEveryKind),
             std::string(kEveryKindRows),
             std::string("INSERT INTO todos (id, vbi, bl) SELECT 4, UNHEX(GROUP_CONCAT(LPAD(HEX(seq), 2, '0') ORDER "
                         "BY seq SEPARATOR '')), REPEAT(UNHEX(GROUP_CONCAT(LPAD(HEX(seq), 2, '0') ORDER BY seq "
                         "SEPARATOR '')), 300) FROM seq_0_to_255"),
             std::string("CREATE TABLE clientes (id INT PRIMARY KEY, nome VARCHAR(60) NOT NULL)"),
             std::string("CREATE TABLE pedidos (id INT PRIMARY KEY, cliente INT, obs TEXT,"
                         " FOREIGN KEY (cliente) REFERENCES clientes (id))"),
             std::string("INSERT INTO clientes SELECT seq, CONCAT('cliente ', seq, IF(seq % 7 = 0, ' d''x\\\\', ''))"
                         " FROM seq_1_to_3000"),
             std::string(
                 "INSERT INTO pedidos SELECT seq, 1 + seq % 3000, IF(seq % 3 = 0, NULL, REPEAT('ab;', seq % 50))"
                 " FROM seq_1_to_6000"),
             std::string("CREATE TABLE `itens pedido` (id INT, `data venda` DATE)"),
             std::string("INSERT INTO `itens pedido` VALUES (1, '2024-02-29'), (1, '2024-02-29'), (2, NULL)"),
             std::string("CREATE TABLE vazia (a INT)"),
             std::string("CREATE VIEW clientes_v AS SELECT nome FROM clientes"),
         })
      Exec(sql, src_);
  }

  // A copy of the run folder `whole` in dir_/spoilt (replacing an earlier one), changed by spoil.
  std::string SpoiltCopy(const std::string& whole, const std::function<void(const std::string&)>& spoil) const {
    const std::string folder = dir_ + "/spoilt";
    std::filesystem::remove_all(folder);
    std::filesystem::copy(whole, folder, std::filesystem::copy_options::recursive);
    spoil(folder);
    return folder;
  }

  // An Admin.ini in dir_ naming the test server and dst_, with more [LOCAL] lines ("KEY=value\r\n").
  std::string WriteIni(const std::string& more) const {
    const std::string ini = dir_ + "/Admin.ini";
    std::ofstream(ini, std::ios::binary) << "[local]\r\nServidor=" << testing_support::TestHost()
                                         << "\r\nPORTA=" << testing_support::TestPort() << "\r\nBANCO=" << dst_
                                         << "\r\n"
                                         << more;
    return ini;
  }

  std::string Server() const {
    return "--host " + testing_support::TestHost() + " --port " + std::to_string(testing_support::TestPort()) +
           " --password " + testing_support::kRootPassword;
  }
  restore::ConnectionSettings Settings() const {
    restore::ConnectionSettings s;
    s.host = testing_support::TestHost();
    s.port = testing_support::TestPort();
    s.password = testing_support::kRootPassword;
    return s;
  }

  // tarvix-dump --all of the source with extra options; returns the run folder (with the
  // manifest the run wrote).
  std::string Dump(const std::string& options = "") {
    const std::string out = dir_ + "/out" + std::to_string(++dumps_);
    const Result r = RunCommand(std::string(TARVIX_DUMP_PATH) + " " + Server() + " --database " + src_ +
                                " --all --output-dir " + out + " " + options);
    EXPECT_EQ(r.status, 0) << r.output;
    std::string folder;
    for (const auto& f : fs::directory_iterator(out))
      if (f.is_directory()) folder = f.path().string();  // beside it: the run log and the folder's lock
    return folder;
  }

  Result Restore(const std::string& target, const std::string& options = "") {
    return RunCommand(std::string(TARVIX_RESTORE_PATH) + " " + Server() + " --database " + dst_ + " " + options + " " +
                      Quote(target));
  }
  Result Verify(const std::string& folder) {
    return RunCommand(std::string(TARVIX_RESTORE_PATH) + " " + Server() + " --verify --database " + src_ + " " +
                      Quote(folder));
  }

  // The base tables of src created empty in dst.
  void CopySchema(const std::map<std::string, std::string>& replaced = {}) {
    auto c = testing_support::MakeConnection(false, dst_);
    c->Open();
    c->ExecSQL("SET foreign_key_checks = 0");
    for (const std::string& t : Tables(src_)) {
      if (replaced.count(t)) {
        c->ExecSQL(replaced.at(t));
        continue;
      }
      db::TMyQuery show(c.get());
      show.SetSQL("SHOW CREATE TABLE `" + src_ + "`.`" + t + "`");
      show.Open();
      c->ExecSQL(show.Fields(1).AsString());
    }
  }

  static std::vector<std::string> Tables(const std::string& database) {
    auto c = testing_support::MakeConnection(false, database);
    c->Open();
    db::TMyQuery q(c.get());
    q.SetSQL(
        "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_TYPE = 'BASE TABLE'"
        " ORDER BY TABLE_NAME");
    q.Open();
    std::vector<std::string> names;
    for (; !q.Eof(); q.Next()) names.push_back(q.Fields(0).AsString());
    return names;
  }

  // Every value of every row of a table in hexadecimal, rows sorted.
  static std::string Image(const std::string& database, const std::string& table) {
    auto c = testing_support::MakeConnection(false, database);
    c->Open();
    db::TMyQuery columns(c.get());
    columns.SetSQL(
        "SELECT GROUP_CONCAT(CONCAT('IFNULL(HEX(`', COLUMN_NAME, '`),''-'')') ORDER BY ORDINAL_POSITION) "
        "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = :t");
    columns.ParamByName("t").SetAsString(table);
    columns.Open();
    db::TMyQuery rows(c.get());
    rows.SetSQL("SELECT x FROM (SELECT CONCAT_WS('|', " + columns.Fields(0).AsString() + ") AS x FROM `" + table +
                "`) s ORDER BY x");
    rows.Open();
    std::string image;
    for (; !rows.Eof(); rows.Next()) image += rows.Fields(0).AsString() + "\n";
    return image;
  }
  static int Count(const std::string& database, const std::string& table) {
    auto c = testing_support::MakeConnection(false, database);
    c->Open();
    db::TMyQuery q(c.get());
    q.SetSQL("SELECT COUNT(*) FROM `" + table + "`");
    q.Open();
    return static_cast<int>(q.Fields(0).AsInteger());
  }

  static bool SchemaExists(const std::string& name) {
    auto c = testing_support::MakeConnection(false);
    c->Open();
    db::TMyQuery q(c.get());
    q.SetSQL("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = :n");
    q.ParamByName("n").SetAsString(name);
    q.Open();
    return q.Fields(0).AsInteger() > 0;
  }

  void ExpectSameRows(const std::vector<std::string>& tables) {
    for (const std::string& t : tables) {
      const std::string want = Image(src_, t);
      EXPECT_FALSE(t != "vazia" && want.empty()) << t;
      EXPECT_EQ(Image(dst_, t), want) << t;
    }
  }

  std::string src_, dst_, dir_;
  int dumps_ = 0;
};

}  // namespace restoretest
