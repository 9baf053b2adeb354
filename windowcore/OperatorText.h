#pragma once
// Failures and names as the operator reads them in the windows.
#include <exception>
#include <string>

namespace windowcore {

// The failure an exception stands for, worded in Portuguese around its own details (UTF-8).
std::string ErrorText(const std::exception& e);

// A table name as the dump announces it, without the backticks that quote it in SQL.
std::u16string UnquotedName(const std::u16string& name);

}  // namespace windowcore
