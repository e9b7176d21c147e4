// The sample shipped as a file for a first conversion is the studio's built-in sample.
#include <gtest/gtest.h>

#include <string>

#include "demo_csv.h"
#include "tests/file_contents.h"

namespace {

TEST(Sample, ShippedFileIsTheBuiltInSample) {
  const std::string shipped = contents(std::string(SPINDREL_SOURCE_DIR) + "/examples/sample.csv");
  ASSERT_FALSE(shipped.empty()) << "examples/sample.csv is missing";
  EXPECT_EQ(shipped, demoCSV);
}

}  // namespace
