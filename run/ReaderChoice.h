#pragma once
// How many connections a run reads with when it chooses for itself. A reader keeps one thread
// of the server busy and about half of one of ours (rendering, writing); when the server shares
// this machine's cores, readers beyond what the cores can feed only take turns on them, and the
// run is no faster for them (bench/README.md, "Results: readers").
#include <string>

namespace run {

struct ReaderChoice {
  unsigned readers = 1;
  std::string note;  // why fewer than the most allowed; empty when all of them read
};

// The most the cores can feed: with a local server, two readers for every three cores (one on
// two cores, two on four, five on eight); a server elsewhere brings its own cores, so ours only
// carry our half of each reader.
unsigned ReadersTheCoresFeed(bool serverIsLocal, unsigned cores);

// Up to `most` readers, fewer where the cores cannot feed them.
ReaderChoice ChooseReaders(unsigned most, bool serverIsLocal, unsigned cores);

// Whether a connection to host reaches this machine: the local socket (an empty host or
// "localhost") or a loopback address.
bool IsLocalServer(const std::string& host);

// The cores this process may run on (at least 1).
unsigned UsableCores();

}  // namespace run
