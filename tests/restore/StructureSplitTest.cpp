/*
 * Tests restore::SplitStructureFile through Texts, which prints each statement's text, " <cut>"
 * when no delimiter ended it, and " @" with the line it starts on. A whole split therefore
 * compares as one list of strings.
 */
#include <gtest/gtest.h>

#include "replay/StructureScript.h"

namespace {

std::vector<std::string> Texts(std::string_view file) {
  std::vector<std::string> out;
  for (const restore::SplitStatement& s : restore::SplitStructureFile(file))
    out.push_back(std::string(s.text) + (s.delimited ? "" : " <cut>") + " @" + std::to_string(s.line));
  return out;
}

// DELIMITER lines change the terminator and yield no statement. A ;; inside quotes, backquotes, an
// escaped double quote or either kind of comment does not end the procedure.
TEST(StructureSplit, statements_end_at_the_delimiter_outside_quotes_and_comments) {
  EXPECT_EQ(Texts("SET A=1;\r\n"
                  "DELIMITER ;;\r\n"
                  "CREATE PROCEDURE p() BEGIN SELECT 'a;;b', `x;;y`, \"c\\\";;\"; -- no;; here\n"
                  "/* nor;; here */ END;;\r\n"
                  "DELIMITER ;\r\n"
                  "SET B=2;\r\n"),
            (std::vector<std::string>{"SET A=1 @1",
                                      "CREATE PROCEDURE p() BEGIN SELECT 'a;;b', `x;;y`, \"c\\\";;\"; -- no;; here\n"
                                      "/* nor;; here */ END @3",
                                      "SET B=2 @6"}));
}

TEST(StructureSplit, a_cut_file_leaves_its_last_statement_undelimited) {
  EXPECT_EQ(Texts("SET A=1;\r\nDELIMITER ;;\r\nCREATE PROCEDURE p() BEGIN SELECT 1;"),
            (std::vector<std::string>{"SET A=1 @1", "CREATE PROCEDURE p() BEGIN SELECT 1; <cut> @3"}));
  EXPECT_EQ(Texts("CREATE VIEW v AS SELECT 'open;"),
            (std::vector<std::string>{"CREATE VIEW v AS SELECT 'open; <cut> @1"}));
}

}  // namespace
