/*
 * Turns an engine failure, or an exception mapped to one, into the operator's Qt text.
 */
#include "app/ErrorText.h"

#include "run/FailureText.h"

namespace app {

QString FailureText(const run::Failure& f) { return QString::fromStdString(run::FailureText(f)); }

QString ErrorText(const std::exception& e) { return app::FailureText(run::FailureOf(e)); }

}  // namespace app
