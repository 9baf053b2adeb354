#include "run/ViewOrder.h"

namespace run {
namespace {

std::string Quoted(const std::string& name) {
  std::string q = "`";
  for (char c : name) {
    q += c;
    if (c == '`') q += '`';
  }
  return q + "`";
}

}  // namespace

std::vector<size_t> ViewCreationOrder(const std::vector<NamedDefinition>& views) {
  const size_t n = views.size();
  // reads[i]: the other views whose name view i's text mentions.
  std::vector<std::vector<size_t>> reads(n);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      if (i != j && views[i].create.find(Quoted(views[j].name)) != std::string::npos) reads[i].push_back(j);
  std::vector<size_t> order;
  std::vector<bool> placed(n, false);
  // Each pass places, in the catalogue's order, every view whose reads are all placed.
  for (bool progress = true; progress && order.size() < n;) {
    progress = false;
    for (size_t i = 0; i < n; ++i) {
      if (placed[i]) continue;
      bool ready = true;
      for (size_t j : reads[i]) ready = ready && placed[j];
      if (!ready) continue;
      placed[i] = true;
      order.push_back(i);
      progress = true;
    }
  }
  for (size_t i = 0; i < n; ++i)
    if (!placed[i]) order.push_back(i);
  return order;
}

}  // namespace run
