#include "run/RunTypes.h"

namespace run {

bool RunResult::Complete() const {
  if (stopped || !error.empty() || tables.size() != listed.size()) return false;
  for (const TableOutcome& t : tables)
    if (!t.ok) return false;
  return true;
}

uint64_t RunResult::Bytes() const {
  uint64_t n = 0;
  for (const TableOutcome& t : tables) n += t.bytes;
  return n;
}

int64_t RunResult::Rows() const {
  int64_t n = 0;
  for (const TableOutcome& t : tables) n += t.rows;
  return n;
}

}  // namespace run
