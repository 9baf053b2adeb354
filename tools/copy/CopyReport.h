#pragma once
// Copies a run on a terminal: queues it for its destinations, tries every queued copy of its
// chosen folder once, and says what came of each.
#include <string>

#include "copies/CopyPass.h"

namespace tools {

// Returns 0 when every copy is whole or waiting for its destination, 1 when one failed or the
// run could not be queued. `program` leads the messages on standard error.
int CopyOnTerminal(const char* program, const copies::CopySettings& settings, const std::string& chosenFolder,
                   const std::string& runFolder);

}  // namespace tools
