/*
 * Declares the copy and remote-destination options and, after parsing, merges Admin.ini's [COPIAS]
 * into them. The remote settings are merged option by option. The destinations, public key and
 * wait hours come from the ini as a group, and only when no --copy-to was given. The keep count is
 * resolved last, and the checks run on the merged result, so the ini's own values are held to the
 * same limits.
 */
#include "tools/copy/CopyArgs.h"

#include <stdexcept>

namespace tools {

void AddRemoteOptions(CLI::App& app, copies::RemoteSettings& r) {
  app.add_option("--s3-endpoint", r.s3.endpoint,
                 "the S3 service of s3://BUCKET/PREFIX destinations, http(s)://HOST[:PORT] ([COPIAS] S3_ENDERECO)");
  app.add_option("--s3-region", r.s3.region, "the S3 region (default us-east-1; [COPIAS] S3_REGIAO)");
  app.add_option("--s3-access-key", r.s3.accessKey, "the S3 access key ([COPIAS] S3_CHAVE_ACESSO)");
  app.add_option("--s3-secret-file", r.s3.secretFile,
                 "a file of your own holding the S3 secret key ([COPIAS] S3_SEGREDO)");
  app.add_option("--s3-ca", r.s3.caFile, "a private CA for the S3 service's certificate ([COPIAS] S3_CA)");
  app.add_option("--sftp-key", r.sftp.keyFile,
                 "the private key (ed25519) of sftp://USER@HOST[:PORT]/PATH destinations ([COPIAS] SFTP_CHAVE)");
  app.add_option("--sftp-host-key", r.sftp.hostKey,
                 "the SFTP server's host key fingerprint, SHA256:… as ssh-keygen -lf shows it; any other key is "
                 "refused ([COPIAS] SFTP_CHAVE_SERVIDOR)");
}

// Without an ini nothing changes; otherwise each field is replaced unless its option was typed.
void FinishRemoteOptions(const CLI::App& app, copies::RemoteSettings& r, const std::optional<run::AdminSettings>& ini) {
  if (!ini) return;
  const copies::RemoteSettings fromIni = copies::RemoteSettingsOf(*ini);
  if (!app.count("--s3-endpoint")) r.s3.endpoint = fromIni.s3.endpoint;
  if (!app.count("--s3-region")) r.s3.region = fromIni.s3.region;
  if (!app.count("--s3-access-key")) r.s3.accessKey = fromIni.s3.accessKey;
  if (!app.count("--s3-secret-file")) r.s3.secretFile = fromIni.s3.secretFile;
  if (!app.count("--s3-ca")) r.s3.caFile = fromIni.s3.caFile;
  if (!app.count("--sftp-key")) r.sftp.keyFile = fromIni.sftp.keyFile;
  if (!app.count("--sftp-host-key")) r.sftp.hostKey = fromIni.sftp.hostKey;
}

void AddCopyOptions(CLI::App& app, CopyArgs& a) {
  app.add_option("--copy-to", a.settings.destinations,
                 "copy the run to this folder (a network share, a pen drive), s3://BUCKET/PREFIX or "
                 "sftp://USER@HOST[:PORT]/PATH after it completed (and verified); "
                 "repeatable, up to 4 ([COPIAS] DESTINO1..4 with --ini)")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  AddRemoteOptions(app, a.settings.remote);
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
  // Read before any merge, so "given" means given on the command line only.
  const bool given = app.count("--copy-to") > 0;
  // Remote settings merge even when --copy-to was given, since a destination typed on the command
  // line may still need the ini's S3 or SFTP credentials.
  FinishRemoteOptions(app, a.settings.remote, ini);
  // Once --copy-to is given, the ini's destinations, key and wait are all ignored, even for
  // options left out.
  if (!given && ini) {
    a.settings.destinations = ini->copyDestinations;
    if (app.count("--public-key") == 0) a.settings.publicKeyFile = ini->copyPublicKey;
    if (app.count("--copy-wait") == 0) a.settings.waitHours = ini->copyWaitHours;
  }
  // Examples: --copy-keep 3 gives 3; no --copy-keep with an ini and no --copy-to gives MANTER; no
  // --copy-keep with --copy-to gives localKeep.
  a.settings.keep = a.keep >= 0 ? a.keep : ini && !given ? ini->copyKeep : localKeep;
  // Checked after the merge, so an ini listing more than four also fails.
  if (a.settings.destinations.size() > 4) throw std::invalid_argument("--copy-to: at most 4 destinations");
  // Any() is asked of the merged settings, so these options are refused only when neither the
  // command line nor the ini gives a destination.
  if (!a.settings.Any() && (app.count("--public-key") || app.count("--copy-keep") || app.count("--copy-wait")))
    throw std::invalid_argument("--public-key, --copy-keep and --copy-wait are for copies: give --copy-to");
}

}  // namespace tools
