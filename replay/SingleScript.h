#pragma once
// A script given on its own, without its run folder: its table comes from its INSERT lines, or
// from its file name for a script without rows.
#include <cstddef>
#include <string>

namespace restore {

struct ScriptTable {
  std::string name;
  bool hasRows = false;  // the script holds an INSERT (a view's script holds none)
};

// The table the script's first INSERT writes to, as the script spells it; else the table its
// file name stands for ("a@002fb.sql" -> "a/b"). Throws std::runtime_error when neither tells or
// a statement is longer than maxStatement.
ScriptTable TableOfScript(const std::string& path, size_t maxStatement);

// The table name a script file name stands for, undoing the escapes of the file names the
// backup writes ('@' and four hexadecimal digits of a UTF-16 code unit); "" when it is no
// script name.
std::string TableOfFileName(const std::string& fileName);

}  // namespace restore
