// tarvix-keys: makes the owner's key pair for encrypted copies and prints the private key as a
// recovery sheet.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/CommandLine.h"
#include "platform/FileCalls.h"
#include "platform/NativePath.h"
#include "platform/Version.h"
#include "sealed/Keys.h"

namespace {

// The public key's file name is the private key's path with this suffix added, so "owner.key"
// pairs with "owner.key.pub"; the same constant names the file on the recovery sheet.
constexpr const char* kPublicSuffix = ".pub";

// Anything of that name counts, a link or a folder too: an existing key is the only one that
// opens the copies made with it.
bool Taken(const std::string& path) {
  // symlink_status does not follow links, so a dangling link still counts as taken; any lookup
  // failure other than not-found yields file_type::none and also counts as taken.
  std::error_code ec;
  return std::filesystem::symlink_status(platform::NativePath(path), ec).type() !=
         std::filesystem::file_type::not_found;
}

// Wraps the platform's FileError in a runtime_error that names the path, so main's single handler
// can report it.
void WriteNew(const std::string& path, const std::string& text) {
  try {
    platform::files::WriteNewFile(path, text.data(), text.size());
  } catch (const platform::files::FileError& e) {
    throw std::runtime_error("cannot create \"" + path + "\": " + e.what());
  }
}

void PrintRecoverySheet(const std::string& path, const sealed::PrivateKey& key) {
  // The key id printed at the top is what tarvix-restore matches against the retyped key, and the
  // text between the cut marks is the whole private key.
  std::printf(
      "TARVIX BACKUP - RECOVERY SHEET OF A PRIVATE KEY\n"
      "\n"
      "Key id %s, written to %s (public key: %s%s).\n"
      "\n"
      "Without this key no copy encrypted to it can ever be read. Print this sheet and keep it away\n"
      "from the PC (a safe, another building). The PC that makes the copies needs only the public\n"
      "key: move the private key file off it too.\n"
      "To recover the key, type the lines between the marks into a text file and give that file to\n"
      "tarvix-restore --key FILE. A typing error is reported, since the key id must match.\n"
      "\n"
      "-------- cut here --------\n"
      "%s"
      "-------- cut here --------\n",
      key.Public().Id().c_str(), path.c_str(), path.c_str(), kPublicSuffix, sealed::PrivateKeyText(key).c_str());
}

int NewKeyPair(const std::string& path) {
  // Both names are checked before a key is generated, so an existing file stops the run before
  // anything is written.
  const std::string publicPath = path + kPublicSuffix;
  for (const std::string& p : {path, publicPath})
    if (Taken(p))
      throw std::runtime_error("\"" + p +
                               "\" exists already; a key file is never replaced, as it may be the only key to older "
                               "copies. Choose another name.");
  // The private half is written first; if the public half then fails, the private file is removed
  // and the original error propagates.
  const sealed::PrivateKey key = sealed::PrivateKey::Generate();
  WriteNew(path, sealed::PrivateKeyText(key));
  try {
    WriteNew(publicPath, sealed::PublicKeyText(key.Public()));
  } catch (...) {
    // A private key without its public half was never used: nothing is lost by removing it.
    std::error_code ignored;
    // A failed removal is ignored so that the rethrown exception, not the cleanup, is what gets
    // reported.
    std::filesystem::remove(platform::NativePath(path), ignored);
    throw;
  }
  // The sheet is printed only after both files exist, so a printed key always has its files on
  // disk.
  PrintRecoverySheet(path, key);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::UseUtf8Console();
  CLI::App app{
      "tarvix-keys new FILE\n\nMakes the key pair of encrypted copies: the private key in FILE (readable by its owner\n"
      "only), the public key in FILE.pub, and prints the private key as a recovery sheet.",
      "tarvix-keys"};
  app.set_version_flag("--version",
                       std::string("tarvix-keys ") + platform::kProgramVersion + " (" + platform::kBuildDate + ")");
  // Exactly one subcommand is required, so a bare call fails to parse and exits with 2.
  app.require_subcommand(1);
  std::string file;
  CLI::App* make = app.add_subcommand("new", "make a key pair: FILE (private) and FILE.pub; never overwrites");
  make->add_option("FILE", file, "the private key file to create")->required();
  const std::vector<std::string> args = platform::Utf8Arguments(argc, argv);
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
  // Exit status 0 for help and version, 2 for a command line that does not parse, and 1 when
  // making the pair fails.
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForVersion& e) {
    std::cout << e.what() << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    std::cerr << "tarvix-keys: " << e.what() << " (see --help)\n";
    return 2;
  }
  try {
    return NewKeyPair(file);
  } catch (const std::exception& e) {
    std::cerr << "tarvix-keys: " << e.what() << "\n";
    return 1;
  }
}
