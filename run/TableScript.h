#pragma once
// One table's script in the run folder, written under a temporary name and renamed when whole;
// a failure keeps the partial script as ".sql.incompleto" (".sql.zst.incompleto" compressed).
#include <string>

#include "dump/MyDump.h"
#include "run/RunTypes.h"

namespace run {

// Never throws for a failure of the table itself: the outcome says what happened.
TableOutcome WriteTableScript(dump::TMyDump& dump, const std::string& runFolder, const std::u16string& table,
                              bool compressed = false);

}  // namespace run
