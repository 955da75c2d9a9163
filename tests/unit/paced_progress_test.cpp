/*
 * Checks that PacedProgress passes the first report on at once, keeps only the latest one within a
 * frame, lets the next report through after the frame and hands the kept one on at Flush;
 * SteppedTime moves the clock by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/PacedProgress.h"
#include "support/SteppedTime.h"

namespace {

struct Passed {
    std::vector<std::string> reports;
    // Each report lands in reports as the detail, a space and the percentage, such as "a 1".
    PacedProgress progress{[this](const char* detail, int percentage) {
        reports.push_back(std::string(detail) + " " + std::to_string(percentage));
    }};
};

}  // namespace

TEST(PacedProgress, PassesOnTheFirstReportAndOneAFrameLaterTheLastKept) {
    SteppedTime time(0);
    Passed passed;
    passed.progress.Report("a", 1);
    passed.progress.Report("b", 2);
    time.Advance(32);
    passed.progress.Report("c", 3);
    EXPECT_EQ(std::vector<std::string>({"a 1"}), passed.reports) << "within the frame";
    // At 32 the frame is still open, so c is only kept; one more step ends it, d passes and c is
    // dropped.
    time.Advance(1);
    passed.progress.Report("d", 4);
    passed.progress.Report("e", 5);
    EXPECT_EQ(std::vector<std::string>({"a 1", "d 4"}), passed.reports);
    passed.progress.Flush();
    passed.progress.Flush();
    EXPECT_EQ(std::vector<std::string>({"a 1", "d 4", "e 5"}), passed.reports) << "the last state, once";
}

TEST(PacedProgress, FlushWithNothingKeptPassesNothingOn) {
    SteppedTime time(0);
    Passed passed;
    passed.progress.Flush();
    passed.progress.Report("a", 1);
    passed.progress.Flush();
    EXPECT_EQ(std::vector<std::string>({"a 1"}), passed.reports);
}

TEST(PacedProgress, AFlushStartsAFrame) {
    SteppedTime time(0);
    Passed passed;
    passed.progress.Report("a", 1);
    passed.progress.Report("b", 2);
    time.Advance(40);
    // Flush at 40 passes b and opens a new frame, so c is only kept.
    passed.progress.Flush();
    passed.progress.Report("c", 3);
    EXPECT_EQ(std::vector<std::string>({"a 1", "b 2"}), passed.reports);
}
