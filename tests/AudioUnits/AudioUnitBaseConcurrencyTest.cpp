// The host wrapper's MIDI road while the owner replaces the delegate or the wrapper: what a
// MIDI call is inside stays alive until the call has left, and is freed on the main queue.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>
#include <algorithm>

#include "AudioUnits/AudioUnitBase.h"
#include "Dispatch/RunLoop.h"
#include "support/TestHelpers.h"

namespace {

constexpr uint32_t kLiveDelegateMark = 0x4C495645;

// Counts its calls; a call into a freed delegate finds its mark gone (and trips the sanitizers).
class SwapDelegate : public AudioUnitBaseDelegate {
public:
    ~SwapDelegate() override { mark.store(0); }
    void onAudioUnitCreated(AudioUnitBase&) override {}
    void onAudioUnitMIDI(AudioUnitBase&, AUEventSampleTime, uint8_t, NSInteger, const uint8_t*) override {
        if (mark.load() != kLiveDelegateMark) deadCalls.fetch_add(1);
        calls.fetch_add(1);
        while (hold.load()) std::this_thread::yield();
        if (mark.load() != kLiveDelegateMark) deadCalls.fetch_add(1);
    }
    void onAudioUnitParameter(AudioUnitBase&, AUParameterAddress, AUValue) override {}

    std::atomic<uint32_t> mark{kLiveDelegateMark};
    std::atomic<long> calls{0};
    std::atomic<bool> hold{false};
    static inline std::atomic<long> deadCalls{0};
};

// Pumps the main run loop (on the system clock) until `done` holds, for at most `limit`.
bool pumpMainUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
        kivo::RunLoop::main().runUntilIdle();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

const uint8_t kSwapNote[3] = {0x90, 60, 100};

}  // namespace

// A call held inside the delegate while both the delegate and the wrapper are replaced: neither
// is freed until the call returns, and both are freed afterwards.
TEST(HostWrapperConcurrency, ReplacedDelegateAndWrapperOutliveTheCallInside) {

    auto wrapper = AudioUnitBase::init(nullptr);
    auto held = std::make_shared<SwapDelegate>();
    held->hold.store(true);
    wrapper->setDelegate(held);
    std::thread sender([] { midi_static(1, 0, 3, kSwapNote); });
    while (held->calls.load() == 0) std::this_thread::yield();

    std::weak_ptr<AudioUnitBase> oldWrapper = wrapper;
    std::weak_ptr<SwapDelegate> oldDelegate = held;
    auto replacement = std::make_shared<SwapDelegate>();
    wrapper->setDelegate(replacement);
    auto next = AudioUnitBase::init(nullptr);
    next->setDelegate(replacement);
    wrapper.reset();
    auto* inside = held.get();
    held.reset();

    // The retirement keeps polling while the call is inside.
    EXPECT_FALSE(pumpMainUntil([&] { return oldDelegate.expired() || oldWrapper.expired(); }, std::chrono::milliseconds(50)))
        << "freed while a MIDI call was inside";
    inside->hold.store(false);
    sender.join();
    EXPECT_TRUE(pumpMainUntil([&] { return oldDelegate.expired() && oldWrapper.expired(); }));
    EXPECT_EQ(SwapDelegate::deadCalls.load(), 0);

    midi_static(2, 0, 3, kSwapNote);
    EXPECT_EQ(replacement->calls.load(), 1);

}

// Many replacements of both against a thread that keeps sending: every call finds a live
// delegate, and every replaced one is freed in the end.
TEST(HostWrapperConcurrency, SwapsAgainstASendingThread) {
    std::vector<std::weak_ptr<SwapDelegate>> made;
    auto fresh = [&] {
        auto delegate = std::make_shared<SwapDelegate>();
        made.push_back(delegate);
        return delegate;
    };
    // A new wrapper warns about each message that reaches it before its delegate is set.
    auto warnings = std::make_unique<kivo::test::StdoutCapture>();
    auto wrapper = AudioUnitBase::init(nullptr);
    wrapper->setDelegate(fresh());
    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    std::thread sender([&] {
        while (!stop.load()) {
            midi_static(sent.load(), 0, 3, kSwapNote);
            sent.fetch_add(1);
        }
    });
    for (int i = 0; i < 4000; ++i) {
        if (i % 2) wrapper = AudioUnitBase::init(nullptr);
        wrapper->setDelegate(fresh());
        if (i % 64 == 0) kivo::RunLoop::main().runUntilIdle();
    }
    while (sent.load() < 1000) std::this_thread::yield();
    stop.store(true);
    sender.join();
    kivo::RunLoop::main().runUntilIdle();
    warnings.reset();

    EXPECT_EQ(SwapDelegate::deadCalls.load(), 0);
    // Only the current wrapper's delegate is left once the main queue has run.
    auto alive = [&] { return std::count_if(made.begin(), made.end(), [](const auto& d) { return !d.expired(); }); };
    EXPECT_TRUE(pumpMainUntil([&] { return alive() == 1; })) << alive();
    EXPECT_FALSE(made.back().expired());
    wrapper->setDelegate(nullptr);
    EXPECT_TRUE(pumpMainUntil([&] { return alive() == 0; })) << alive();
}
