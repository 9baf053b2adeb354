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

// How S3 and SFTP destinations are reached (--s3-…, --sftp-…), for copies and for a restore
// straight from one; after parsing, [COPIAS] of the Admin.ini given fills in what was not said.
void AddRemoteOptions(CLI::App& app, copies::RemoteSettings& remote);
void FinishRemoteOptions(const CLI::App& app, copies::RemoteSettings& remote,
                         const std::optional<run::AdminSettings>& ini);

// After app has parsed: Admin.ini's [COPIAS] (when --ini gave one) for what the command line did
// not say; --copy-keep, else [COPIAS]'s MANTER, else localKeep. Throws std::invalid_argument for
// options that need a destination without one.
void FinishCopyOptions(const CLI::App& app, CopyArgs& args, const std::optional<run::AdminSettings>& ini,
                       int localKeep);

}  // namespace tools
