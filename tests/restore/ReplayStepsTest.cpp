// What a table's script becomes on its way to the server: joined rows that know the line of
// their first row, the session lines, nothing for what the table's transaction stands in for;
// the thread that makes them ahead; and which servers and tables get the bulk load.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "replay/BulkLoad.h"
#include "replay/ReadAhead.h"
#include "replay/ScriptSteps.h"
#include "tests/support/TestSystem.h"

namespace {

using restore::Step;

constexpr const char* kHead =
    "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;\r\n"
    "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\r\n";
constexpr const char* kTail =
    "\r\n/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;\r\n/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\r\n";

class ScriptSteps : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing_support::NewTempFolder("tarvix-steps"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Each call rewrites dir_/t.sql as head, rows and tail, and returns a job pointing at that file.
  restore::ReplayJob Job(const std::string& rows) {
    restore::ReplayJob job{std::string("t"), dir_ + "/t.sql", 0, false, "", nullptr};
    std::ofstream(job.path, std::ios::binary) << kHead << rows << kTail;
    return job;
  }
  // The statement limit of 1 << 20 bytes is far above any statement these scripts make, so only
  // the StepOptions size decides when rows join.
  static restore::ServerLimits Limits() {
    restore::ServerLimits limits;
    limits.maxStatement = 1 << 20;
    limits.version = restore::ServerVersion::Parse("10.11.19-MariaDB");
    return limits;
  }
  // The Rows steps, as "line rows joined sql".
  std::vector<std::string> Rows(const restore::ReplayJob& job, restore::StepOptions options) {
    // Only Rows steps are recorded; the callback also fails if any step follows End, and the check
    // after MakeSteps fails if End never came.
    std::vector<std::string> rows;
    bool ended = false;
    restore::MakeSteps(job, "utf8mb4", Limits(), options, cancel_, [&](Step&& s) {
      EXPECT_FALSE(ended) << "a step after the end";
      if (s.kind == Step::Kind::Rows)
        rows.push_back(std::to_string(s.line) + " " + std::to_string(s.rows) + (s.joined ? " joined " : " ") + s.sql);
      ended = s.kind == Step::Kind::End;
    });
    EXPECT_TRUE(ended);
    return rows;
  }

  std::string dir_;
  std::atomic<bool> cancel_{false};
};

const char* kFiveRows =
    "INSERT INTO t(a) VALUES (1);\r\nINSERT INTO t(a) VALUES (2);\r\nINSERT INTO t(a) VALUES (3);\r\n"
    "COMMIT;\r\nINSERT INTO t(a) VALUES (4);\r\nINSERT INTO t(a) VALUES (5);\r\n";

TEST_F(ScriptSteps, joined_rows_know_the_line_of_their_first_row) {
  // 32 bytes hold two rows; the script's COMMIT ends a statement and gives no step.
  EXPECT_EQ(Rows(Job(kFiveRows), {32, true}),
            (std::vector<std::string>{"3 2 joined INSERT INTO t(a) VALUES (1),(2);", "5 1 INSERT INTO t(a) VALUES (3);",
                                      "7 2 joined INSERT INTO t(a) VALUES (4),(5);"}));
}

TEST_F(ScriptSteps, line_by_line_every_row_alone) {
  EXPECT_EQ(Rows(Job(kFiveRows), {32, false}),
            (std::vector<std::string>{"3 1 INSERT INTO t(a) VALUES (1);", "4 1 INSERT INTO t(a) VALUES (2);",
                                      "5 1 INSERT INTO t(a) VALUES (3);", "7 1 INSERT INTO t(a) VALUES (4);",
                                      "8 1 INSERT INTO t(a) VALUES (5);"}));
}

// The head's two lines and the tail's two lines each give a Session step in file order; only the
// SQL_MODE line of each pair is marked setsMode.
TEST_F(ScriptSteps, session_lines_come_in_order_and_the_mode_switch_is_marked) {
  std::vector<std::string> seen;
  restore::MakeSteps(Job("INSERT INTO t(a) VALUES (1);\r\n"), "utf8mb4", Limits(), {1024, true}, cancel_,
                     [&](Step&& s) {
                       seen.push_back(s.kind == Step::Kind::Rows      ? "rows"
                                      : s.kind == Step::Kind::Session ? (s.setsMode ? "mode" : "session")
                                                                      : "end");
                     });
  EXPECT_EQ(seen, (std::vector<std::string>{"session", "mode", "rows", "session", "mode", "end"}));
}

TEST_F(ScriptSteps, read_ahead_hands_over_the_steps_before_a_refusal_then_the_refusal) {
  const restore::ReplayJob job =
      Job("INSERT INTO t(a) VALUES (1);\r\nINSERT INTO t(a) VALUES (2);\r\nDROP TABLE t;\r\n");
  restore::ReadAhead ahead(
      [&](const restore::ReadAhead::Emit& emit) {
        restore::MakeSteps(job, "utf8mb4", Limits(), {1024, true}, cancel_, emit);
      },
      1);
  // The rows held for joining never leave: the table's transaction is rolled back anyway.
  EXPECT_EQ(ahead.Next().kind, Step::Kind::Session);
  EXPECT_EQ(ahead.Next().kind, Step::Kind::Session);
  try {
    ahead.Next();
    FAIL() << "the DROP went through";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("t.sql\", line 5: \"DROP TABLE t;\""), std::string::npos) << e.what();
  }
}

// With cancel already set, MakeSteps throws ReplayCancelled out of Rows before any End step.
TEST_F(ScriptSteps, cancel_stops_the_steps_before_their_end) {
  cancel_ = true;
  EXPECT_THROW(Rows(Job(kFiveRows), {1024, true}), restore::ReplayCancelled);
}

// The producer never returns by itself, so leaving this scope only ends if destroying the
// ReadAhead stops it.
TEST(ReadAhead, a_consumer_that_leaves_early_stops_the_producer) {
  std::atomic<int> made{0};
  {
    restore::ReadAhead ahead(
        [&](const restore::ReadAhead::Emit& emit) {
          for (;;) {
            emit(Step{Step::Kind::Rows, "x", 1});
            ++made;
          }
        },
        2);
    EXPECT_EQ(ahead.Next().sql, "x");
  }
  // Never more than the room allows ahead of the one taken (and the one waiting for room).
  EXPECT_LE(made.load(), 4);
}

struct VersionCase {
  const char* version;
  bool safe;
};

TEST(BulkLoad, only_mariadb_series_where_the_tmpdir_fault_is_fixed) {
  const VersionCase cases[] = {
      {"10.11.19-MariaDB-0+deb12u1", true},
      {"10.11.11-MariaDB", true},
      {"10.11.10-MariaDB", false},
      {"10.6.21-MariaDB", false},
      {"11.2.6-MariaDB", false},
      {"11.4.4-MariaDB", false},
      {"11.4.5-MariaDB", true},
      {"11.6.2-MariaDB", false},
      {"11.7.2-MariaDB", true},
      {"11.8.1-MariaDB", true},
      {"12.0.2-MariaDB", true},
      {"8.0.36", false},
      {"8.4.3-log", false},
  };
  for (const VersionCase& c : cases)
    EXPECT_EQ(restore::BulkLoadSafe(restore::ServerVersion::Parse(c.version)), c.safe) << c.version;
}

// Fields in order: empty, engine, ownAutoRecalc, serverAutoRecalc. The engine name matches in any
// case, and an ownAutoRecalc of "0" overrides a server that recalculates, "" follows the server,
// and "1" refuses even when the server does not.
TEST(BulkLoad, only_empty_innodb_tables_without_statistics_recalculated_while_they_load) {
  struct Case {
    restore::BulkLoadTable table;
    bool fits;
  };
  const Case cases[] = {
      {{true, "InnoDB", "", false}, true},   {{true, "InnoDB", "0", true}, true},
      {{true, "innodb", "0", true}, true},   {{true, "InnoDB", "", true}, false},
      {{true, "InnoDB", "1", false}, false}, {{false, "InnoDB", "0", false}, false},
      {{true, "MyISAM", "0", false}, false}, {{true, "Aria", "", false}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(restore::BulkLoadFits(c.table), c.fits)
        << c.table.empty << " " << c.table.engine << " '" << c.table.ownAutoRecalc << "' " << c.table.serverAutoRecalc;
}

}  // namespace
