// Cases for tests/harness/check-skip-listing.sh alone, which runs this program
// with a log of its own: what the test command lists for skipped cases.

#include <gtest/gtest.h>

TEST (SkipProbe, SkipsWithAReasonOfTwoLines)
{
    GTEST_SKIP() << "port 28301 is held\nby another program";
}

TEST (SkipProbe, SkipsWithoutAReason)
{
    GTEST_SKIP();
}

TEST (SkipProbe, Passes)
{
    SUCCEED();
}
