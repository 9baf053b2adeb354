/*
 * Turns exceptions into the operator's failure wording and strips SQL backtick quoting from table
 * names.
 */
#include "windowcore/OperatorText.h"

#include "run/FailureText.h"
#include "run/RunTypes.h"

namespace windowcore {

std::string ErrorText(const std::exception& e) { return run::FailureText(run::FailureOf(e)); }

std::u16string UnquotedName(const std::u16string& name) {
  // Too short, or not quoted at both ends: returned unchanged.
  if (name.size() < 2 || name.front() != u'`' || name.back() != u'`') return name;
  std::u16string plain;
  for (size_t i = 1; i + 1 < name.size(); ++i) {
    plain += name[i];
    // For `a``b` the loop keeps a, then one backtick while skipping its twin, then b, giving a`b.
    if (name[i] == u'`' && i + 2 < name.size() && name[i + 1] == u'`') ++i;  // a doubled backtick
  }
  return plain;
}

}  // namespace windowcore
