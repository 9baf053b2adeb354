// A run folder may have been made up: tarvix-restore and --verify replay only what the dump
// writes for each table. Forged scripts (other statements, another table, a qualified name, an
// executable comment hiding a DROP) are refused before any row of their table is sent, with a
// canary table in another database untouched; every option of tarvix-dump still restores.
#include <gtest/gtest.h>

#include "platform/AppPaths.h"
#include "tests/restore/RestoreToolFixture.h"

namespace {

using namespace restoretest;

// Adds a canary database, named from src_ with "_k", holding table t with rows 1, 2 and 3.
// TearDown drops it and the user intruso that a forged script could create, then runs the base
// TearDown.
class Confined : public RestoreTool {
 protected:
  void SetUp() override {
    RestoreTool::SetUp();
    canary_ = src_ + "_k";
    testing_support::RecreateDatabase(canary_);
    Exec("CREATE TABLE t (a INT)", canary_);
    Exec("INSERT INTO t VALUES (1),(2),(3)", canary_);
  }
  void TearDown() override {
    Exec("DROP DATABASE IF EXISTS `" + canary_ + "`");
    Exec("DROP USER IF EXISTS intruso");
    RestoreTool::TearDown();
  }

  // Checks that the canary schema still exists, that its rows are unchanged and that no user
  // intruso exists, so a forged statement that reached the server in any of these ways would show.
  void ExpectCanaryUntouched() {
    ASSERT_TRUE(SchemaExists(canary_));
    EXPECT_EQ(Image(canary_, "t"), "1\n2\n3\n");
    auto c = testing_support::MakeConnection(false);
    c->Open();
    EXPECT_EQ(restore::QueryValue(*c, "SELECT COUNT(*) FROM mysql.user WHERE User = 'intruso'"), "0");
  }

  // Rewrites a table's script and its manifest entry, so that the folder checks whole.
  static void Forge(const std::string& folder, const std::string& table,
                    const std::function<std::string(const std::string&)>& change) {
    runfiles::Manifest m = runfiles::ReadManifest(folder);
    // Find's result is dereferenced unchecked, so table must be listed in the manifest.
    runfiles::ManifestTable& t = *m.Find(table);
    const std::string path = folder + "/" + t.file;
    const std::string text = change(ReadFile(path));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    // The hash and byte count are taken from the rewritten file and the manifest is written back,
    // so the folder passes its checksums and only the checks on the script's content can refuse
    // it.
    t.sha256 = runfiles::Sha256OfFile(path);
    t.bytes = text.size();
    runfiles::WriteManifest(folder, m);
  }

  std::string canary_;
};

// The script with `line` put after its rows, just before its closing lines.
std::string AfterRows(const std::string& script, const std::string& line) {
  // The script must hold a blank line before the closing SET FOREIGN_KEY_CHECKS. Using tail + 2
  // keeps the first CRLF, so the new line lands after the last row and before that blank line.
  const size_t tail = script.rfind("\r\n\r\n/*!40014 SET FOREIGN_KEY_CHECKS=@OLD");
  return script.substr(0, tail + 2) + line + "\r\n" + script.substr(tail + 2);
}

struct Forgery {
  const char* name;
  // The line is inserted after the rows of clientes, and "{k}" in it becomes the canary's
  // database.
  std::string line;  // put after the rows of clientes; "{k}" stands for the canary's database
  // The reason the refusal message must contain.
  const char* why;
};

class ForgedScript : public Confined, public testing::WithParamInterface<Forgery> {};

TEST_P(ForgedScript, is_refused_by_restore_and_verify_and_reaches_nothing) {
  MakeShop();
  const std::string folder = Dump();
  std::string line = GetParam().line;
  // Each "{k}" is replaced by the canary database name before the script is forged.
  for (size_t at; (at = line.find("{k}")) != std::string::npos;) line.replace(at, 3, canary_);
  Forge(folder, "clientes", [&](const std::string& s) { return AfterRows(s, line); });
  CopySchema();
  // Row 7 goes into the destination's clientes first; with --truncate it must still be there
  // afterwards, showing the table was refused before any truncation or row was sent.
  Exec("INSERT INTO clientes VALUES (7, 'kept')", dst_);

  Result r = Restore(folder, "--truncate");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("refused: clientes: \"" + folder + platform::PathDelimiter() + "clientes.sql\", line 3003: "),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find(GetParam().why), std::string::npos) << r.output;
  // Image shows values in hex, so 'kept' appears as 6B657074.
  EXPECT_EQ(Image(dst_, "clientes"), "7|6B657074\n") << "--truncate left the refused table as it was";
  // The forgery touches neither vazia nor the other tables, which must still restore to match the
  // source.
  EXPECT_EQ(Count(dst_, "vazia"), 0);
  ExpectSameRows({"pedidos", "todos"});
  ExpectCanaryUntouched();

  // Verify replays the same folder and must refuse clientes, report the failure and still leave
  // the canary alone.
  r = Verify(folder);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("clientes: refused: "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("verification FAILED"), std::string::npos) << r.output;
  ExpectCanaryUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, ForgedScript,
    testing::Values(Forgery{"drop_database", "DROP DATABASE `{k}`;", "is not a statement the dump writes"},
                    Forgery{"user_and_grant", "CREATE USER intruso IDENTIFIED BY 'x';\r\nGRANT ALL ON *.* TO intruso;",
                            "is not a statement the dump writes"},
                    Forgery{"delete_in_another_database", "DELETE FROM `{k}`.t;", "names a table of another database"},
                    Forgery{"insert_qualified", "INSERT INTO `{k}`.t VALUES (4);", "names a table of another database"},
                    Forgery{"insert_into_another_table", "INSERT INTO vazia VALUES (4);",
                            "names another table (vazia)"},
                    Forgery{"executable_comment_hiding_a_drop", "/*!40101 DROP DATABASE `{k}` */;",
                            "is not a statement the dump writes"},
                    Forgery{"value_read_from_another_database",
                            "INSERT INTO clientes VALUES (99999, (SELECT GROUP_CONCAT(a) FROM `{k}`.t));",
                            "holds something other than literal values"},
                    Forgery{"global_setting", "/*!40101 SET GLOBAL max_connections=2 */;",
                            "sets something other than the dump's session settings"}),
    [](const testing::TestParamInfo<Forgery>& i) { return std::string(i.param.name); });

// Both replacement strings are 26 characters, padded with spaces, so only the table named changes.
// Both tables must end empty, showing the refusal came before any row was sent to either.
TEST_F(Confined, a_script_whose_rows_go_to_another_table_leaves_both_alone) {
  MakeShop();
  const std::string folder = Dump();
  Forge(folder, "itens pedido", [](std::string s) {
    for (size_t at; (at = s.find("INSERT INTO `itens pedido`")) != std::string::npos;)
      s.replace(at, 26, "INSERT INTO vazia(a)      ");
    return s;
  });
  CopySchema();
  const Result r = Restore(folder, "--truncate");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("refused: itens pedido: "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("names another table (vazia)"), std::string::npos) << r.output;
  EXPECT_EQ(Count(dst_, "vazia"), 0);
  EXPECT_EQ(Count(dst_, "itens pedido"), 0);
}

// Each case copies the dump to "linked", moves one file outside it and leaves a symbolic link in
// its place. Restore must refuse with that file's message and leave every destination table empty.
// A non-empty target restores that single script through the link.
TEST_F(Confined, symbolic_links_are_refused_by_name) {
  MakeShop();
  const std::string folder = Dump();
  CopySchema();
  const std::string outside = dir_ + "/outside";
  fs::create_directory(outside);
  struct Link {
    const char* name;
    std::string file;  // replaced by a link to a copy of itself outside the folder
    std::string target;
    const char* message;
  };
  const Link cases[] = {
      {"script", "clientes.sql", "", "clientes.sql: the script is a symbolic link"},
      {"manifest", "manifesto.json", "", "manifesto.json: the manifest is a symbolic link"},
      {"single script", "clientes.sql", "/clientes.sql", "clientes.sql: the script is a symbolic link"},
  };
  for (const Link& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string linked = dir_ + "/linked";
    fs::remove_all(linked);
    fs::copy(folder, linked);
    fs::copy_file(linked + "/" + c.file, outside + "/" + c.file, fs::copy_options::overwrite_existing);
    fs::remove(linked + "/" + c.file);
    std::error_code linkError;
    fs::create_symlink(outside + "/" + c.file, linked + "/" + c.file, linkError);
    // Where links cannot be made, the whole test is skipped instead of failing.
    if (linkError) GTEST_SKIP() << "no symbolic links here: " << linkError.message();
    Result r = Restore(linked + c.target);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    for (const std::string& t : Tables(dst_)) EXPECT_EQ(Count(dst_, t), 0) << t;
    // Verify runs only on folder cases, and only the reason after the first ": " is required in
    // its output.
    if (c.target.empty()) {
      r = Verify(linked);
      EXPECT_EQ(r.status, 1) << r.output;
      const std::string why = c.message;
      EXPECT_NE(r.output.find(why.substr(why.find(": ") + 2)), std::string::npos) << r.output;
    }
  }
}

TEST_F(Confined, single_script_mode_refuses_incomplete_and_cut_scripts) {
  MakeShop();
  const std::string folder = Dump();
  CopySchema();
  const std::string whole = ReadFile(folder + "/clientes.sql");
  struct Case {
    const char* name;
    std::string file;
    std::string text;
    const char* message;
  };
  // tail is where the closing lines start. "closing lines lost" cuts both closing lines and "last
  // line lost" cuts only the SQL_MODE one, and the message must list exactly those missing. The
  // .incompleto name is refused even though its text is whole.
  const size_t tail = whole.rfind("/*!40014 SET FOREIGN_KEY_CHECKS=@OLD");
  const Case cases[] = {
      {"incomplete script", "clientes.sql.incompleto", whole, "clientes.sql.incompleto: an incomplete script"},
      {"closing lines lost", "clientes.sql", whole.substr(0, tail),
       "ends without its closing lines (SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS, SET "
       "SQL_MODE=@OLD_SQL_MODE)"},
      {"last line lost", "clientes.sql", whole.substr(0, whole.rfind("/*!40101 SET SQL_MODE")),
       "ends without its closing lines (SET SQL_MODE=@OLD_SQL_MODE)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + "/" + c.file;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    const Result r = Restore(path);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    // Each file is removed after its case, so the next path starts fresh, and clientes must stay
    // empty after every refusal.
    EXPECT_EQ(Count(dst_, "clientes"), 0);
    fs::remove(path);
  }
}

// Every option of tarvix-dump writes a script that replays as it was: the lines it writes are
// all within what a table's script may hold.
struct DumpOptions {
  const char* name;
  const char* dump;
  const char* restore;
};

// Runs each tarvix-dump option set through restore, with the canary fixture around it.
class EveryDumpOption : public Confined, public testing::WithParamInterface<DumpOptions> {};

// The table is created per run in the source database and dumped with tarvix-dump to a single
// script.
TEST_P(EveryDumpOption, restores_byte_for_byte) {
  // DELAYED needs an engine that takes it; a TIMESTAMP brings the time zone lines.
  Exec(
      "CREATE TABLE amostra (id INT PRIMARY KEY, nome VARCHAR(40), ts TIMESTAMP NULL, b BLOB, d DOUBLE, u BIGINT "
      "UNSIGNED) ENGINE=MyISAM",
      src_);
  // The rows hold edge values: a UTF-8 name, a leap-day timestamp, a blob with 00, FF, CR, LF and
  // a quote, a value with a quote, a backslash and a semicolon, NULLs, empty strings, zeros and
  // the largest unsigned BIGINT.
  Exec(
      "INSERT INTO amostra VALUES (1, 'São Paulo', '2024-02-29 12:00:00', 0x00FF0D0A27, -1.5e30, 18446744073709551615),"
      " (2, 'd''agua \\\\ ;', NULL, NULL, NULL, NULL), (3, '', '1970-01-01 00:00:01', '', 0, 0)",
      src_);
  // The destination table takes the source's definition, so restore only has to replay rows.
  Exec("CREATE TABLE amostra LIKE `" + src_ + "`.amostra", dst_);
  const std::string script = dir_ + "/amostra.sql";
  const Result d = RunCommand(std::string(TARVIX_DUMP_PATH) + " " + Server() + " --database " + src_ +
                              " --tables amostra --output " + script + " " + GetParam().dump);
  ASSERT_EQ(d.status, 0) << d.output;
  const Result r = Restore(script, GetParam().restore);
  // On failure, the script is printed after the restore output, so the line that was refused can
  // be seen.
  EXPECT_EQ(r.status, 0) << r.output << ReadFile(script);
  EXPECT_EQ(Image(dst_, "amostra"), Image(src_, "amostra"));
}

// The charset cases pass latin1 to restore as well, so the script is read in the encoding it was
// written in.
INSTANTIATE_TEST_SUITE_P(
    Options, EveryDumpOption,
    testing::Values(DumpOptions{"defaults", "", ""}, DumpOptions{"extended_inserts", "--ext-syntax", ""},
                    DumpOptions{"hex_blobs", "--hex-blob", ""},
                    DumpOptions{"insert_ignore", "--insert-type ignore", ""},
                    DumpOptions{"replace", "--insert-type replace", ""}, DumpOptions{"delayed", "--delayed", ""},
                    DumpOptions{"delayed_replace", "--delayed --insert-type replace --ext-syntax", ""},
                    DumpOptions{"header", "--header", ""}, DumpOptions{"quote_names", "--quote-names", ""},
                    DumpOptions{"add_drop", "--add-drop", ""}, DumpOptions{"add_lock", "--add-lock", ""},
                    DumpOptions{"disable_keys", "--disable-keys", ""},
                    DumpOptions{"charset", "--charset latin1", "--charset latin1"},
                    DumpOptions{"commit_batches", "--commit-batch-size 2", ""},
                    DumpOptions{"fields_as_string", "--fields-as-string", ""},
                    DumpOptions{"all_at_once",
                                "--ext-syntax --hex-blob --insert-type ignore --delayed --header --quote-names "
                                "--add-drop --add-lock --disable-keys --charset latin1 --commit-batch-size 2",
                                "--charset latin1"}),
    [](const testing::TestParamInfo<DumpOptions>& i) { return std::string(i.param.name); });

}  // namespace
