/*
 * Picks how many connections read: as many as asked (at least one), capped by what the cores can
 * feed. Loopback names and addresses count as local, where the server competes for our cores.
 */
#include "run/ReaderChoice.h"

#include <algorithm>
#include <thread>

#include "platform/AsciiText.h"

namespace run {

unsigned ReadersTheCoresFeed(bool serverIsLocal, unsigned cores) {
  cores = std::max(cores, 1u);
  // For example, a local server with 8 cores gives 2*8/3 = 5 readers, a remote one 16; zero cores
  // is taken as one.
  return serverIsLocal ? std::max(1u, 2 * cores / 3) : 2 * cores;
}

ReaderChoice ChooseReaders(unsigned most, bool serverIsLocal, unsigned cores) {
  most = std::max(most, 1u);
  const unsigned fed = ReadersTheCoresFeed(serverIsLocal, cores);
  // The note stays empty only when nothing was cut; otherwise it names the kept and asked counts
  // and the reason.
  if (most <= fed) return {most, ""};
  const std::string cpus = std::to_string(std::max(cores, 1u)) + " cores";
  return {fed, std::to_string(fed) + " of " + std::to_string(most) + " connections: " +
                   (serverIsLocal ? "the server shares this machine's " + cpus + ", on which more would only take turns"
                                  : "this machine's " + cpus + " feed no more")};
}

bool IsLocalServer(const std::string& host) {
  const std::string h = platform::LowerCaseAscii(host);
  // Any "127." name made only of digits and dots counts, without checking each part's range.
  if (h.empty() || h == "localhost" || h == "::1" || h == "[::1]") return true;
  // 127.0.0.0/8
  return h.rfind("127.", 0) == 0 && h.find_first_not_of("0123456789.") == std::string::npos;
}

unsigned UsableCores() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace run
