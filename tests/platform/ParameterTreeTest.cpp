/*
 * Tests the parameter tree: its factories, listing and lookup of parameters, dotted key paths, and
 * how values move between parameters, the implementor's closures and token observers. Each test
 * builds its own tree with makeTree, so no state is shared between tests. A parameter inside a
 * tree first hands a set value to the implementor value observer, then to the token observers in
 * the order they were added. When a value provider is installed, reading a value asks that
 * provider. The last two tests check which thread observers run on, nested calls from inside an
 * observer, and concurrent changes to observers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "AudioToolbox/AUParameterTree.h"

namespace {

constexpr AudioUnitParameterOptions kReadWrite = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;

// Builds a readable, writable generic parameter with range 0 to 1 and no unit name, value strings
// or dependents; its display name is the identifier plus " name", so plain("a", 0) is named "a
// name".
std::shared_ptr<AUParameter> plain(const std::string& id, AUParameterAddress address) {
    return AUParameterTree::createParameter(id, id + " name", address, 0.0f, 1.0f, kAudioUnitParameterUnit_Generic,
                                            std::nullopt, kReadWrite, std::nullopt, std::nullopt);
}

// Two groups of two parameters, the second group nested one level deeper.
std::shared_ptr<AUParameterTree> makeTree() {
    // Addresses 0 to 3 follow the order of a depth-first walk (a, b, then c, d inside
    // second.inner), so allParameters()[address] is the parameter at that address. inner is built
    // first because second holds it.
    auto inner = AUParameterTree::createGroup("inner", "Inner", {plain("c", 2), plain("d", 3)});
    auto first = AUParameterTree::createGroup("first", "First", {plain("a", 0), plain("b", 1)});
    auto second = AUParameterTree::createGroup("second", "Second", {inner});
    return AUParameterTree::createTree({first, second});
}

// Every factory argument, including each optional one, must come back unchanged, and a group keeps
// its children in the order given and as the same pointers.
TEST(ParameterTree, FactoriesKeepEveryAttribute) {
    auto parameter = AUParameterTree::createParameter(
        "kShape", "Shape", 14, -1.0f, 127.0f, kAudioUnitParameterUnit_Indexed, std::string("steps"),
        kAudioUnitParameterFlag_IsReadable, std::vector<std::string>{"sine", "square"},
        std::vector<AUParameterAddress>{5, 6});
    EXPECT_EQ(parameter->identifier(), "kShape");
    EXPECT_EQ(parameter->displayName(), "Shape");
    EXPECT_EQ(parameter->address(), 14u);
    EXPECT_EQ(parameter->minValue(), -1.0f);
    EXPECT_EQ(parameter->maxValue(), 127.0f);
    EXPECT_EQ(parameter->unit(), kAudioUnitParameterUnit_Indexed);
    EXPECT_EQ(parameter->unitName(), std::optional<std::string>("steps"));
    EXPECT_EQ(parameter->flags(), kAudioUnitParameterFlag_IsReadable);
    EXPECT_EQ(parameter->valueStrings(), (std::vector<std::string>{"sine", "square"}));
    EXPECT_EQ(parameter->dependentParameters(), (std::vector<AUParameterAddress>{5, 6}));

    auto bare = plain("x", 7);
    EXPECT_FALSE(bare->unitName().has_value());
    EXPECT_FALSE(bare->valueStrings().has_value());
    EXPECT_FALSE(bare->dependentParameters().has_value());

    auto group = AUParameterTree::createGroup("kGlobal", "Global", {parameter, bare});
    EXPECT_EQ(group->identifier(), "kGlobal");
    EXPECT_EQ(group->displayName(), "Global");
    ASSERT_EQ(group->children().size(), 2u);
    EXPECT_EQ(group->children()[0], parameter);
}

TEST(ParameterTree, AllParametersInTreeOrderAndLookupByAddress) {
    auto tree = makeTree();
    std::vector<std::string> ids;
    for (const auto& p : tree->allParameters()) ids.push_back(p->identifier());
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "d"}));
    ASSERT_EQ(tree->children().size(), 2u);
    EXPECT_NE(std::dynamic_pointer_cast<AUParameterGroup>(tree->children()[1]), nullptr);

    // This relies on makeTree giving each parameter an address equal to its position in tree
    // order.
    for (AUParameterAddress address = 0; address < 4; ++address) {
        auto found = tree->parameterWithAddress(address);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->address(), address);
        EXPECT_EQ(found, tree->allParameters()[address]);
    }
    // Lookup of an address that no parameter has returns null, and a default-constructed tree
    // lists no parameters.
    EXPECT_EQ(tree->parameterWithAddress(4), nullptr);
    EXPECT_EQ(std::make_shared<AUParameterTree>()->allParameters().size(), 0u);
}

// The tree itself adds no segment, so paths start at a top-level group; a parameter in no group
// has its identifier as its whole key path.
TEST(ParameterTree, KeyPathJoinsIdentifiersFromTheTopGroupDown) {
    const auto tree = makeTree();
    const auto& second = std::static_pointer_cast<AUParameterGroup>(tree->children()[1]);
    const auto& inner = std::static_pointer_cast<AUParameterGroup>(second->children()[0]);
    EXPECT_EQ(tree->children()[0]->keyPath(), "first");
    EXPECT_EQ(second->keyPath(), "second");
    EXPECT_EQ(inner->keyPath(), "second.inner");
    EXPECT_EQ(inner->children()[1]->keyPath(), "second.inner.d");
    EXPECT_EQ(tree->parameterWithAddress(0)->keyPath(), "first.a");
    EXPECT_EQ(plain("loose", 9)->keyPath(), "loose");
}

TEST(ParameterTree, ParameterOutsideATreeKeepsItsValue) {
    // A parameter outside any tree stores the value it is given and returns it, with no observer
    // or provider involved.
    AUParameter bare(28);
    EXPECT_EQ(bare.address(), 28u);
    bare.setValue(3.5f);
    EXPECT_EQ(bare.value(), 3.5f);

    auto loose = plain("x", 1);
    loose->setValue(0.25f);
    EXPECT_EQ(loose->value(), 0.25f);
}

TEST(ParameterTree, SetCallsValueObserverThenTokenObserversAndReadAsksProvider) {
    auto tree = makeTree();
    std::vector<std::string> calls;
    float stored[4] = {};
    tree->setImplementorValueObserver([&](const AUParameter& p, AUValue v) {
        calls.push_back("implementor " + std::to_string(p.address()) + " " + std::to_string(v));
        // The stored value is ten times the value set, so the later read shows whether value()
        // came from the provider (5.0) or from setValue (0.5).
        stored[p.address()] = v * 10.0f;
    });
    tree->setImplementorValueProvider([&](const AUParameter& p) { return stored[p.address()]; });
    const auto first = tree->tokenByAddingParameterObserver(
        [&](AUParameterAddress a, AUValue v) { calls.push_back("first " + std::to_string(a) + " " + std::to_string(v)); });
    const auto second = tree->tokenByAddingParameterObserver(
        [&](AUParameterAddress a, AUValue v) { calls.push_back("second " + std::to_string(a) + " " + std::to_string(v)); });
    // Each call returns its own token, which removeParameterObserver later uses to select the
    // observer.
    EXPECT_NE(first, second);

    auto parameter = tree->parameterWithAddress(2);
    parameter->setValue(0.5f);
    EXPECT_EQ(calls, (std::vector<std::string>{"implementor 2 0.500000", "first 2 0.500000", "second 2 0.500000"}));
    EXPECT_EQ(parameter->value(), 5.0f);  // from the provider, not the value set

    calls.clear();
    tree->removeParameterObserver(first);
    tree->removeParameterObserver(9999);  // unknown: ignored
    parameter->setValue(3.0f);            // values outside the range pass unchanged
    EXPECT_EQ(calls, (std::vector<std::string>{"implementor 2 3.000000", "second 2 3.000000"}));

    calls.clear();
    tree->removeParameterObserver(second);
    // With no closures and no token observers left, the parameter keeps the value it was given,
    // and value() returns 0.75 unchanged.
    tree->setImplementorValueObserver(nullptr);
    tree->setImplementorValueProvider(nullptr);
    parameter->setValue(0.75f);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(parameter->value(), 0.75f);
}

TEST(ParameterTree, ObserversRunOnTheSettingThreadAndMayChangeTheTree) {
    auto tree = makeTree();
    std::thread::id observedOn;
    AUParameterObserverToken added = 0;
    tree->tokenByAddingParameterObserver([&](AUParameterAddress address, AUValue) {
        // Only address 0 is handled, so the nested set on address 3, which reaches this observer
        // again, returns here instead of recursing.
        if (address != 0) return;
        observedOn = std::this_thread::get_id();
        // Adding an observer or setting another parameter from inside an observer must not deadlock.
        added = tree->tokenByAddingParameterObserver([](AUParameterAddress, AUValue) {});
        tree->parameterWithAddress(3)->setValue(1.0f);
    });
    std::thread setter([&] { tree->parameterWithAddress(0)->setValue(0.1f); });
    const auto setterId = setter.get_id();
    setter.join();
    EXPECT_EQ(observedOn, setterId);
    // A nonzero token shows that the nested add returned while the outer notification was still
    // running.
    EXPECT_NE(added, 0u);
}

TEST(ParameterTree, StringFromValueUsesCallbackWithGivenOrCurrentValue) {
    auto tree = makeTree();
    auto parameter = tree->parameterWithAddress(1);
    parameter->setValue(0.25f);
    // With no callback installed, 0.25 is formatted as "0.25".
    EXPECT_EQ(parameter->stringFromValue(), "0.25");

    tree->setImplementorStringFromValueCallback([](const AUParameter& p, const AUValue* v) {
        return p.identifier() + "=" + (v ? std::to_string(*v) : std::string("none"));
    });
    const AUValue given = 0.5f;
    EXPECT_EQ(parameter->stringFromValue(&given), "b=0.500000");
    // With no argument, the callback receives a pointer to the current value (0.25) and not null,
    // so "none" does not appear.
    EXPECT_EQ(parameter->stringFromValue(), "b=0.250000");
}

// Values are set on one thread while another adds and removes observers and swaps the
// implementor's closures; the sanitizer build checks that this is free of data races.
TEST(ParameterTreeConcurrency, ObserversChangeWhileValuesAreSet) {
    auto tree = makeTree();
    std::atomic<int> implementorCalls{0};
    std::atomic<int> observerCalls{0};
    std::atomic<bool> done{false};
    tree->setImplementorValueObserver([&](const AUParameter&, AUValue) { implementorCalls.fetch_add(1); });

    std::thread setter([&] {
        auto parameter = tree->parameterWithAddress(1);
        // Twenty thousand sets while the implementor observer stays installed, so its count must
        // be exactly 20000 however the other thread's changes interleave.
        for (int i = 0; i < 20000; ++i) {
            parameter->setValue(static_cast<AUValue>(i));
            (void)parameter->value();
        }
        done = true;
    });
    // Each round adds and removes a token observer and installs and clears a provider, and the
    // rounds continue until the setter finishes.
    while (!done) {
        const auto token = tree->tokenByAddingParameterObserver([&](AUParameterAddress, AUValue) { observerCalls.fetch_add(1); });
        tree->setImplementorValueProvider([](const AUParameter&) { return 1.0f; });
        tree->removeParameterObserver(token);
        tree->setImplementorValueProvider(nullptr);
    }
    setter.join();
    // Only the implementor count is checked, because how many sets fall inside an observer's short
    // lifetime depends on timing.
    EXPECT_EQ(implementorCalls.load(), 20000);
}

}  // namespace
