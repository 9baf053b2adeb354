#pragma once
// One table's script in the run folder, written under a temporary name and renamed when whole;
// a failure keeps the partial script as ".sql.incompleto".
#include <string>

#include "dump/MyDump.h"
#include "run/RunTypes.h"

namespace run {

// Raised from the progress event when the run's observer asks it to stop.
class RunStopped : public std::runtime_error {
 public:
  RunStopped() : std::runtime_error("the run was stopped") {}
};

// Never throws for a failure of the table itself: the outcome says what happened.
TableOutcome WriteTableScript(dump::TMyDump& dump, const std::string& runFolder, const std::u16string& table);

}  // namespace run
