#pragma once

// Internal to runfiles: the platform's conversion of UTF-8 path text, under the name runfiles
// has always used.

#include "platform/NativePath.h"

namespace runfiles::detail {

using platform::NativePath;

}  // namespace runfiles::detail
