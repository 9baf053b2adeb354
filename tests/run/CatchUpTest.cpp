// Which slot of today is caught up after the program was not running: a pure rule of the
// schedule times, the newest complete run and the slots this program already ran.
#include <gtest/gtest.h>

#include <cstdlib>

#include "run/CatchUp.h"
#include "tests/support/TestSystem.h"

namespace {

// Local time (the test pins TZ) of 2024-03-05 at hh:mm:ss.
std::time_t At(int hh, int mm, int ss = 0) {
  std::tm t{};
  t.tm_year = 124, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = hh, t.tm_min = mm, t.tm_sec = ss, t.tm_isdst = -1;
  return std::mktime(&t);
}

TEST(CatchUp, the_latest_passed_slot_without_a_complete_run_once) {
  testing_support::UseTimeZone("America/Sao_Paulo");
  const std::array<std::string, 4> slots{"08:30", "12:00", "", "19:00"};
  struct Case {
    const char* what;
    std::time_t now;
    std::optional<std::time_t> newestComplete, handled, expected;
  };
  const Case cases[] = {
      {"before any slot", At(7, 0), std::nullopt, std::nullopt, std::nullopt},
      {"one slot missed", At(9, 15), std::nullopt, std::nullopt, At(8, 30)},
      {"two missed: only the latest", At(13, 0), std::nullopt, std::nullopt, At(12, 0)},
      {"a complete run since the slot", At(13, 0), At(12, 5), std::nullopt, std::nullopt},
      {"a complete run before it only", At(13, 0), At(8, 31), std::nullopt, At(12, 0)},
      {"already run by this program", At(13, 0), std::nullopt, At(12, 0), std::nullopt},
      {"the current minute is the schedule's own", At(12, 0, 40), std::nullopt, std::nullopt, At(8, 30)},
      {"the next minute", At(12, 1), std::nullopt, std::nullopt, At(12, 0)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run::MissedSlot(slots, c.now, c.newestComplete, c.handled), c.expected) << c.what;
}

TEST(CatchUp, only_hh_mm_texts_are_slots) {
  for (const char* text : {"", "8:30", "08:30:00", "24:00", "12:60", "ab:cd"})
    EXPECT_FALSE(run::SlotToday(text, At(10, 0))) << text;
  EXPECT_EQ(run::SlotToday("00:00", At(10, 0)), At(0, 0));
}

}  // namespace
