// How many connections a run reads with when it chooses: never more than allowed, one where a
// local server and our reader already fill two cores, and a note whenever it takes fewer.
#include <gtest/gtest.h>

#include "run/ReaderChoice.h"

namespace {

struct ChoiceCase {
  unsigned most;
  bool local;
  unsigned cores;
  unsigned readers;
};

TEST(ReaderChoice, as_many_as_the_cores_feed_up_to_the_most) {
  const ChoiceCase cases[] = {
      {4, true, 1, 1},  {4, true, 2, 1}, {1, true, 2, 1},    {4, true, 3, 2},  {4, true, 4, 2},
      {4, true, 8, 4},  {8, true, 8, 5}, {64, true, 16, 10}, {4, false, 1, 2}, {4, false, 2, 4},
      {3, false, 8, 3}, {0, true, 8, 1}, {4, true, 0, 1},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.most) + (c.local ? " local " : " remote ") + std::to_string(c.cores));
    const run::ReaderChoice choice = run::ChooseReaders(c.most, c.local, c.cores);
    EXPECT_EQ(choice.readers, c.readers);
    EXPECT_EQ(choice.note.empty(), choice.readers >= c.most) << choice.note;
  }
  EXPECT_EQ(run::ChooseReaders(2, true, 2).note,
            "1 of 2 connections: the server shares this machine's 2 cores, on which more would only take turns");
}

TEST(ReaderChoice, a_local_server_is_the_socket_or_a_loopback_address) {
  for (const char* local : {"", "localhost", "LocalHost", "127.0.0.1", "127.1.2.3", "::1", "[::1]"})
    EXPECT_TRUE(run::IsLocalServer(local)) << local;
  for (const char* remote : {"db.loja", "192.168.0.10", "127.0.0.1.example.com", "10.127.0.1", "::2"})
    EXPECT_FALSE(run::IsLocalServer(remote)) << remote;
}

}  // namespace
