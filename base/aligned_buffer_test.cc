#include "base/aligned_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace corvata {
namespace {

TEST(AlignedBufferTest, StartsOnAPageBoundaryAndHoldsItsSize) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4097},
                           std::size_t{128} << 10, std::size_t{1} << 20}) {
    SCOPED_TRACE(size);
    AlignedBuffer buffer(size);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % 4096, 0u);
    EXPECT_EQ(buffer.size(), size);
    // Every byte is the caller's to write.
    std::memset(buffer.data(), 0x5a, size);
    if (size > 0) {
      EXPECT_EQ(buffer.data()[size - 1], 0x5a);
    }
  }
}

}  // namespace
}  // namespace corvata
