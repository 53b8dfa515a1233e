#include "base/corvata_exception.h"

#include <gtest/gtest.h>

namespace corvata {
namespace {

TEST(CorvataExceptionTest, AFailureOfTheSystemsKeepsItsSubjectAndErrorForTheConsole) {
  const CorvataException failure("Cannot read /s/a", 13);
  EXPECT_EQ(failure.GetMessageText(), "Cannot read /s/a: error code 13.");
  EXPECT_EQ(failure.subject(), "Cannot read /s/a");
  EXPECT_EQ(failure.systemError(), 13);
  EXPECT_EQ(SystemErrorText(failure.subject(), failure.systemError(), "Permission denied"),
            "corvata: Cannot read /s/a: error code 13 (Permission denied)");

  const CorvataException own("Data corrupted!");
  EXPECT_EQ(own.GetMessageText(), "Data corrupted!");
  EXPECT_EQ(own.systemError(), 0);
}

}  // namespace
}  // namespace corvata
