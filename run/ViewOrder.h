#pragma once
// Views in an order that creates each after the views it reads.
#include <string>
#include <vector>

namespace run {

struct NamedDefinition {
  std::string name;    // the view's name
  std::string create;  // its CREATE VIEW as the server shows it (every name between backticks)
};

// The positions of the views in creation order. A view reads another when that one's quoted
// name appears in its text; a name that merely appears (an alias spelled like a view) can only
// put a view later than needed. Views caught in a cycle of such mentions keep the catalogue's
// order after the others.
std::vector<size_t> ViewCreationOrder(const std::vector<NamedDefinition>& views);

}  // namespace run
