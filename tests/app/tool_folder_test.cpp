#include <gtest/gtest.h>

#include "fixtures/TestPaths.h"

using vantel::test::runTool;

// With no command the program ends quietly: no output, status 0.
TEST(ToolFolder, RunsWithNoCommandQuietly) {
  auto result = runTool({});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}
