#include "tools/copy/CopyArgs.h"

#include <stdexcept>

namespace tools {

void AddCopyOptions(CLI::App& app, CopyArgs& a) {
  app.add_option("--copy-to", a.settings.destinations,
                 "copy the run to this folder (a network share, a pen drive) after it completed (and verified); "
                 "repeatable, up to 4 ([COPIAS] DESTINO1..4 with --ini)")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--public-key", a.settings.publicKeyFile,
                 "encrypt every copied file to this public key (tarvix-keys new; [COPIAS] CHAVE)");
  app.add_option("--copy-keep", a.keep,
                 "complete copies kept at each destination, older ones of the same database deleted (default: "
                 "--keep; 0 keeps all)")
      ->check(CLI::Range(0, 100000));
  app.add_option("--copy-wait", a.settings.waitHours,
                 "hours a missing destination is waited for before its copy counts as failed (default 72)")
      ->check(CLI::Range(1, 8760));
}

void FinishCopyOptions(const CLI::App& app, CopyArgs& a, const std::optional<run::AdminSettings>& ini, int localKeep) {
  const bool given = app.count("--copy-to") > 0;
  if (!given && ini) {
    a.settings.destinations = ini->copyDestinations;
    if (app.count("--public-key") == 0) a.settings.publicKeyFile = ini->copyPublicKey;
    if (app.count("--copy-wait") == 0) a.settings.waitHours = ini->copyWaitHours;
  }
  a.settings.keep = a.keep >= 0 ? a.keep : ini && !given ? ini->copyKeep : localKeep;
  if (a.settings.destinations.size() > 4) throw std::invalid_argument("--copy-to: at most 4 destinations");
  if (!a.settings.Any() && (app.count("--public-key") || app.count("--copy-keep") || app.count("--copy-wait")))
    throw std::invalid_argument("--public-key, --copy-keep and --copy-wait are for copies: give --copy-to");
}

}  // namespace tools
