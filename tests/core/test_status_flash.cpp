/*
 * Checks the status display: a flash shows an outcome and starts a timer, and a tick at least 800
 * ms later brings back the idle outcome and stops it. The time is passed in as a 32-bit
 * millisecond count, so nothing here waits. Setting a status or the idle outcome while the timer
 * runs changes what the next tick does, and the last table covers the title for each outcome.
 */
#include "core/status_flash.h"

#include <gtest/gtest.h>

using namespace vell;

TEST(StatusFlash, EndsEightHundredMillisecondsAfterTheLastFlash)
{
    struct Case {
        uint32_t start;
        uint32_t second;
    } cases[] = {
        {1000, 0},        // one flash
        {1000, 1500},     // a second flash within 800 ms restarts it
        {0xFFFFFF00u, 0}, // the tick counter wraps during the flash
    };
    for (auto& c : cases) {
        StatusFlash s;
        s.flash_status(Outcome::new_item, c.start);
        // The sum may wrap: 0xFFFFFF00 + 800 is 544 in 32 bits, so the elapsed time has to come
        // from an unsigned difference, not from comparing two times.
        uint32_t from = c.start;
        if (c.second) {
            s.flash_status(Outcome::repeat, c.second);
            from = c.second;
        }
        EXPECT_FALSE(s.tick(from + 799));
        EXPECT_TRUE(s.needs_ticks());
        EXPECT_TRUE(s.tick(from + 800));
        EXPECT_EQ(s.shown(), Outcome::ready);
        EXPECT_FALSE(s.timer_enabled());
        EXPECT_FALSE(s.needs_ticks());
    }
}

TEST(StatusFlash, IdleOutcomeShowingLeavesTheTimerOn)
{
    StatusFlash s;
    s.flash_status(Outcome::new_item, 0);
    s.set_status(Outcome::ready); // e.g. a show ending in the idle outcome
    EXPECT_FALSE(s.tick(5000));
    EXPECT_TRUE(s.timer_enabled());
    s.set_status(Outcome::working); // a later outcome is still ended by that flash
    EXPECT_TRUE(s.tick(5100));
    EXPECT_EQ(s.shown(), Outcome::ready);
    s.set_status(Outcome::working); // with the timer off a set outcome stays
    EXPECT_FALSE(s.tick(9000));
    EXPECT_EQ(s.shown(), Outcome::working);
}

TEST(StatusFlash, LoggingOffDuringAFlashShowsForGood)
{
    StatusFlash s;
    s.flash_status(Outcome::new_item, 0);
    // With logging_off as the idle outcome too, the tick at 900 ms has nothing to end.
    s.set_idle(Outcome::logging_off);
    s.set_status(Outcome::logging_off);
    EXPECT_FALSE(s.tick(900));
    EXPECT_EQ(s.shown(), Outcome::logging_off);
}

TEST(StatusTitle, WordPerOutcome)
{
    // The "[disabled]" prefix needs logging_off as the shown outcome; having it only as the idle
    // one gives the plain title.
    struct Case {
        Outcome o;
        Outcome idle;
        bool logging;
        const char* title;
    } cases[] = {
        {Outcome::refused, Outcome::ready, true, "Error!"},
        {Outcome::new_item, Outcome::ready, true, "OK!"},
        {Outcome::repeat, Outcome::ready, true, "Same!"},
        {Outcome::ready, Outcome::ready, true, "Vellichorandium"},
        {Outcome::no_text, Outcome::ready, true, "None!"},
        {Outcome::reading, Outcome::ready, true, "..."},
        {Outcome::working, Outcome::ready, true, "..."},
        {Outcome::logging_off, Outcome::logging_off, false, "[disabled] Vellichorandium"},
        {Outcome::ready, Outcome::logging_off, false, "Vellichorandium"},
    };
    for (auto& c : cases)
        EXPECT_EQ(status_title(c.o, c.idle, c.logging), c.title);
}
