/*
 * Tests which combinations of connection and power state count as active and as asleep.
 */
#include "platform/display_state.h"

#include <gtest/gtest.h>

namespace pebbo {
namespace {

TEST(DisplayStateTest, OnlyAPoweredDownDisplaySleeps)
{
    using Power = DisplayState::Power;
    struct Case {
        bool connected;
        std::optional<Power> power;
        bool active;
        bool asleep;
    };
    // A connected display with power on or unknown is active; standby, suspend and off are asleep;
    // a disconnected display is neither, so sleep needs both a connection and a low-power state.
    const Case cases[] = {
        {true, Power::on, true, false},       {true, std::nullopt, true, false},
        {true, Power::standby, false, true},  {true, Power::suspend, false, true},
        {true, Power::off, false, true},      {false, std::nullopt, false, false},
    };
    for (const Case &c : cases) {
        const DisplayState state{42, c.connected, c.power};
        EXPECT_EQ(state.isActive(), c.active) << int(c.power.value_or(Power::on)) << c.connected;
        EXPECT_EQ(state.isAsleep(), c.asleep) << int(c.power.value_or(Power::on)) << c.connected;
    }
}

} // namespace
} // namespace pebbo
