/*
 * Drives a RetryPause through a scripted timeline of misses, reaches and due checks. It shows that
 * the pause after each miss doubles from 60 seconds up to at most 240, and that reaching makes it
 * due at once and starts again from 60 seconds.
 */
#include "platform/RetryPause.h"

#include <gtest/gtest.h>

using namespace tavlora;
using namespace std::chrono_literals;

namespace {

struct Step {
    std::chrono::seconds at;   // since the start
    enum { miss, reach, ask } what;
    bool due = true;           // for ask
};

} // namespace

TEST(RetryPause, PausesDoubleFromTheFirstUpToTheLongestAndEndOnceReached)
{
    // A default time point is the clock's epoch, so each step's offset is also its absolute time.
    const RetryPause::Clock::time_point start;
    RetryPause pause(60s, 240s);
    // Misses at 0, 60, 180, 420 and 660 s make it due at 60, 180, 420, 660 and 900 s, which are
    // waits of 60, 120, 240, 240 and 240 s.
    const std::vector<Step> steps = {
        {0s, Step::ask, true},  {0s, Step::miss},
        {0s, Step::ask, false}, {59s, Step::ask, false}, {60s, Step::ask, true},  {60s, Step::miss},
        {179s, Step::ask, false}, {180s, Step::ask, true}, {180s, Step::miss},
        {419s, Step::ask, false}, {420s, Step::ask, true}, {420s, Step::miss},
        // The longest pause, however often it is missed.
        {659s, Step::ask, false}, {660s, Step::ask, true}, {660s, Step::miss},
        {899s, Step::ask, false}, {900s, Step::ask, true},
        // Reached: due at once, and the next miss pauses the first pause again.
        {900s, Step::reach}, {900s, Step::ask, true}, {900s, Step::miss},
        {959s, Step::ask, false}, {960s, Step::ask, true},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step &step = steps[i];
        const auto now = start + step.at;
        if (step.what == Step::miss)
            pause.missed(now);
        else if (step.what == Step::reach)
            pause.reached();
        else
            EXPECT_EQ(pause.due(now), step.due) << "step " << i << " at " << step.at.count() << " s";
    }
}
