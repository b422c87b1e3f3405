#include "core/status_flash.h"

#include <gtest/gtest.h>

using namespace vell;

TEST(StatusFlash, EndsEightHundredMillisecondsAfterTheLastFlash)
{
    struct Case { uint32_t start; uint32_t second; } cases[] = {
        {1000, 0},                  // one flash
        {1000, 1500},               // a second flash within 800 ms restarts it
        {0xFFFFFF00u, 0},           // the tick counter wraps during the flash
    };
    for (auto& c : cases) {
        StatusFlash s;
        s.flash_status(Color::lime, c.start);
        uint32_t from = c.start;
        if (c.second) {
            s.flash_status(Color::yellow, c.second);
            from = c.second;
        }
        EXPECT_FALSE(s.tick(from + 799));
        EXPECT_TRUE(s.needs_ticks());
        EXPECT_TRUE(s.tick(from + 800));
        EXPECT_EQ(s.shown(), Color::blue);
        EXPECT_FALSE(s.timer_enabled());
        EXPECT_FALSE(s.needs_ticks());
    }
}

TEST(StatusFlash, IdleColourShowingLeavesTheTimerOn)
{
    StatusFlash s;
    s.flash_status(Color::lime, 0);
    s.set_status(Color::blue); // e.g. a show ending in the idle colour
    EXPECT_FALSE(s.tick(5000));
    EXPECT_TRUE(s.timer_enabled());
    s.set_status(Color::aqua); // a later colour is still ended by that flash
    EXPECT_TRUE(s.tick(5100));
    EXPECT_EQ(s.shown(), Color::blue);
    s.set_status(Color::aqua); // with the timer off a set colour stays
    EXPECT_FALSE(s.tick(9000));
    EXPECT_EQ(s.shown(), Color::aqua);
}

TEST(StatusFlash, LoggingOffDuringAFlashShowsBlackForGood)
{
    StatusFlash s;
    s.flash_status(Color::lime, 0);
    s.set_idle_color(Color::black);
    s.set_status(Color::black);
    EXPECT_FALSE(s.tick(900));
    EXPECT_EQ(s.shown(), Color::black);
}

TEST(StatusTitle, WordPerColour)
{
    struct Case { Color c; Color idle; bool logging; const char* title; } cases[] = {
        {Color::red, Color::blue, true, "Error!"},
        {Color::lime, Color::blue, true, "OK!"},
        {Color::yellow, Color::blue, true, "Same!"},
        {Color::blue, Color::blue, true, "Vellichorandium"},
        {Color::fuchsia, Color::blue, true, "None!"},
        {Color::black, Color::blue, true, "..."},
        {Color::aqua, Color::blue, true, "..."},
        {Color::black, Color::black, false, "[disabled] Vellichorandium"},
        {Color::blue, Color::black, false, "Vellichorandium"},
    };
    for (auto& c : cases)
        EXPECT_EQ(status_title(c.c, c.idle, c.logging), c.title);
}
