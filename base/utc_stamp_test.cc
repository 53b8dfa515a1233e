#include "base/utc_stamp.h"

#include <gtest/gtest.h>

namespace corvata {
namespace {

TEST(UtcStampTest, SecondsSinceTheEpochAreTheirDateAndTimeInUtc) {
  const struct {
    std::int64_t seconds;
    const char* stamp;
  } cases[] = {{0, "19700101-000000"},
               {951782400, "20000229-000000"},  // a leap day
               {1799014500, "20270103-221500"},
               {4102444799, "20991231-235959"}};
  for (const auto& c : cases) EXPECT_EQ(UtcStamp(c.seconds), c.stamp) << c.seconds;
}

}  // namespace
}  // namespace corvata
