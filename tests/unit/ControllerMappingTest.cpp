#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "UnitFixture.h"

using namespace kivo::test;

namespace {

// Renders one block carrying the given MIDI messages, then lets the main queue run.
void sendMidi(RenderHost& host, std::initializer_list<std::initializer_list<uint8_t>> messages) {
    RenderEventList events;
    AUEventSampleTime t = static_cast<AUEventSampleTime>(host.timestamp.mSampleTime);
    for (const auto& bytes : messages) events.midi(t++, bytes);
    printed([&] { ASSERT_EQ(host.render(64, events.head()), noErr); });
}

struct MappingHost : RenderHost {
    MappingHost() : RenderHost(instantiateUnit()) {}
    float value(int32_t address) { return unit->getParameter(address); }
    void bind(int32_t binding, float controller) {
        printed([&] { unit->setParameter(binding, controller); });
    }
};

}  // namespace

TEST(ControllerMapping, DefaultBindingsDriveTheirTargetsOnAnyChannel) {
    MappingHost host;
    // Binding 17 + i holds controller 13 + i and drives address 5 + i.
    for (int i = 0; i < 12; ++i) {
        const auto controller = static_cast<uint8_t>(13 + i);
        const auto channel = static_cast<uint8_t>(i % 16);
        const uint8_t value = static_cast<uint8_t>(10 * i + 7);
        EXPECT_EQ(host.value(17 + i), controller);
        sendMidi(host, {{static_cast<uint8_t>(0xB0 | channel), controller, value}});
        EXPECT_FLOAT_EQ(host.value(5 + i), static_cast<float>(value) / 127.0f) << "binding " << 17 + i;
        EXPECT_EQ(host.unit->parameterTree()->parameterWithAddress(5 + i)->value(), host.value(5 + i));
    }
    sendMidi(host, {{0xBF, 15, 127}});
    EXPECT_EQ(host.value(7), 1.0f);
    sendMidi(host, {{0xB3, 15, 0}});
    EXPECT_EQ(host.value(7), 0.0f);
}

TEST(ControllerMapping, ControlChangesWaitForTheMainQueue) {
    MappingHost host;
    RenderEventList events;
    events.midi(0, {0xB0, 15, 127});
    ASSERT_EQ(host.render(64, events.head()), noErr);
    EXPECT_EQ(host.value(7), 0.33f);
    printed([] {});
    EXPECT_EQ(host.value(7), 1.0f);
}

TEST(ControllerMapping, UnboundAndOtherMessagesChangeNothing) {
    MappingHost host;
    std::vector<float> before;
    for (int32_t a = 0; a < 29; ++a) before.push_back(host.value(a));
    sendMidi(host, {{0xB0, 12, 100},       // no binding holds controller 12
                    {0xE0, 15, 100},       // pitch bend
                    {0xC0, 15},            // program change
                    {0x90, 15, 100},       // note on
                    {0xA0, 15, 100},       // poly pressure
                    {0xF2, 15, 100}});     // system message
    for (int32_t a = 0; a < 29; ++a) EXPECT_EQ(host.value(a), before[static_cast<size_t>(a)]) << a;
}

TEST(ControllerMapping, SharedUnboundAndChangedBindings) {
    MappingHost host;
    // Two bindings on one controller: both targets move, in address order.
    host.bind(21, 30.0f);
    host.bind(22, 30.0f);
    std::vector<AUParameterAddress> order;
    host.unit->parameterTree()->tokenByAddingParameterObserver(
        [&order](AUParameterAddress address, AUValue) { order.push_back(address); });
    sendMidi(host, {{0xB0, 30, 64}});
    EXPECT_FLOAT_EQ(host.value(9), 64.0f / 127.0f);
    EXPECT_FLOAT_EQ(host.value(10), 64.0f / 127.0f);
    EXPECT_EQ(order, (std::vector<AUParameterAddress>{9, 10}));

    // A binding of -1 is skipped; the others still work.
    host.bind(19, -1.0f);
    sendMidi(host, {{0xB0, 15, 127}, {0xB0, 16, 127}});
    EXPECT_EQ(host.value(7), 0.33f);
    EXPECT_EQ(host.value(8), 1.0f);

    // Moving binding 19 to controller 40.
    host.bind(19, 40.0f);
    sendMidi(host, {{0xB0, 15, 0}});
    EXPECT_EQ(host.value(7), 0.33f);
    sendMidi(host, {{0xB0, 40, 0}});
    EXPECT_EQ(host.value(7), 0.0f);

    // Fractional bindings truncate toward zero; the last of several changes decides.
    host.bind(20, 12.7f);
    sendMidi(host, {{0xB0, 12, 10}, {0xB0, 12, 20}, {0xB0, 12, 127}});
    EXPECT_EQ(host.value(8), 1.0f);
}
