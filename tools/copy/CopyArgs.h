#pragma once
// The copy options tarvix-dump --all and tarvix-copy share: destinations, the public key, how
// many copies a destination keeps and how long a missing one is waited for.
#include <CLI/CLI.hpp>

#include <optional>

#include "copies/CopyPass.h"
#include "run/AdminSettings.h"

namespace tools {

struct CopyArgs {
  copies::CopySettings settings;
  int keep = -1;  // --copy-keep as given; -1: not given
};

void AddCopyOptions(CLI::App& app, CopyArgs& args);

// After app has parsed: Admin.ini's [COPIAS] (when --ini gave one) for what the command line did
// not say; --copy-keep, else [COPIAS]'s MANTER, else localKeep. Throws std::invalid_argument for
// options that need a destination without one.
void FinishCopyOptions(const CLI::App& app, CopyArgs& args, const std::optional<run::AdminSettings>& ini,
                       int localKeep);

}  // namespace tools
