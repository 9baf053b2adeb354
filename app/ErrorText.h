#pragma once
// The engine's failures as the operator reads them: a Portuguese lead-in of ours, then the path
// and the system's or the server's own words as they came.
#include <QString>
#include <exception>

#include "run/RunTypes.h"

namespace app {

QString FailureText(const run::Failure& failure);

// For an exception that reaches a window's handler.
QString ErrorText(const std::exception& e);

}  // namespace app
