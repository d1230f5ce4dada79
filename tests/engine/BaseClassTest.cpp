/*
 * Tests the engine base object that effects derive from. It covers instance ids drawn from a
 * live-object counter, default names and value ranges, a global registry of named objects, XML
 * value text, and the do-nothing default effect interface. Chorus serves as a real derived effect:
 * its embedded oscillator counts as a second object, and deleting it through the effect interface
 * releases both.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/Effects/BaseClass.h"
#include "engine/Effects/Chorus.h"
#include "engine/Effects/Effect.h"
#include "engine/Effects/EffectLFO.h"

namespace {

// The smallest concrete engine object.
class Plain : public BaseClass {
public:
    // Plain implements only these two parameter calls, which is enough to make a BaseClass object.
    void setParameter(int, float) override {}
    float getParameter(int) override { return 0.0f; }
};

std::string valuesAsString(BaseClass& object) {
    // The returned text is released here with std::free, and a null result becomes an empty
    // string.
    char* text = object.getValuesAsString();
    std::string s = text ? text : "";
    std::free(text);
    return s;
}

}  // namespace

TEST(BaseClass, IdsCountLivingObjects) {
    const int32_t before = BaseClass::instanceCount.load();
    auto a = std::make_unique<Plain>();
    auto b = std::make_unique<Plain>();
    auto c = std::make_unique<Plain>();
    // A new object's id equals the live count before it was made. Ids are therefore positions in
    // the count, not unique for the whole run.
    EXPECT_EQ(a->getInstanceId(), before);
    EXPECT_EQ(b->getInstanceId() - a->getInstanceId(), 1);
    EXPECT_EQ(c->getInstanceId() - a->getInstanceId(), 2);
    EXPECT_EQ(c->getUniqueAddress(), c->getInstanceId());
    b.reset();
    Plain d;
    // With b destroyed the count drops by one, so d receives the same id that c already holds.
    EXPECT_EQ(d.getInstanceId() - a->getInstanceId(), 2) << "ids repeat once objects are gone";
    EXPECT_EQ(BaseClass::instanceCount.load() - before, 3);

    // An effect is one object for the count: its oscillator is a second one.
    const int32_t withoutChorus = BaseClass::instanceCount.load();
    {
        float wl[16], wr[16];
        Chorus chorus(1, wl, wr);
        // Chorus adds two to the count: the effect itself and its oscillator.
        EXPECT_EQ(BaseClass::instanceCount.load() - withoutChorus, 2);
    }
    EXPECT_EQ(BaseClass::instanceCount.load(), withoutChorus);
}

TEST(BaseClass, NamesDefaultsAndRegistration) {
    Plain p;
    EXPECT_STREQ(p.getName(), "*");
    EXPECT_STREQ(p.getPath(), "*");
    EXPECT_EQ(p.getMinValue(3), 0.0f);
    EXPECT_EQ(p.getMaxValue(-1), 1.0f);
    EXPECT_EQ(p.getDefaultValue(99), 0.5f);

    const int count = BaseClass::objectList.Count();
    // Null, the default "*" name and an empty name are all refused.
    BaseClass::registerObject(nullptr);
    BaseClass::registerObject(&p);
    p.setName("");
    BaseClass::registerObject(&p);
    EXPECT_EQ(BaseClass::objectList.Count(), count) << "null, \"*\" and empty names are not registered";
    EXPECT_FALSE(BaseClass::isRegistered(&p));

    p.setName("A");
    p.setPath("MASTER/A/");
    EXPECT_STREQ(p.getPath(), "MASTER/A/");
    BaseClass::registerObject(&p);
    // Registering the same object twice adds two entries. One unregister removes both, and a
    // second unregister changes nothing.
    BaseClass::registerObject(&p);
    EXPECT_EQ(BaseClass::objectList.Count(), count + 2);
    BaseClass::unregisterObject(&p);
    EXPECT_EQ(BaseClass::objectList.Count(), count) << "every entry of the object is removed";
    BaseClass::unregisterObject(&p);
    EXPECT_EQ(BaseClass::objectList.Count(), count);

    float wl[16], wr[16];
    Chorus chorus(1, wl, wr);
    EXPECT_STREQ(chorus.getName(), "*");
    EXPECT_FALSE(BaseClass::isRegistered(&chorus));
    EXPECT_EQ(chorus.getParameter(0), 0.0f);
}

TEST(BaseClass, ValuesAsText) {
    Plain p;
    p.setName("A");
    // Stdout is captured so that anything printed while converting and parsing stays out of the
    // test log.
    testing::internal::CaptureStdout();
    const std::string text = valuesAsString(p);
    EXPECT_NE(text.find("<A />"), std::string::npos) << text;
    EXPECT_NE(text.find("Harvane-data"), std::string::npos);
    EXPECT_EQ(text.rfind("<?xml", 0), 0u);

    // Reading finds the element (or not) and changes nothing.
    for (const char* input : {text.c_str(), "not xml", "", static_cast<const char*>(nullptr)}) p.setValuesFromString(input);
    testing::internal::GetCapturedStdout();
    // Parsing valid text, junk, an empty string and null must leave both the name and the
    // generated text unchanged.
    EXPECT_STREQ(p.getName(), "A");
    EXPECT_EQ(valuesAsString(p), text);
}

TEST(Effect, BaseInterfaceDoesNothing) {
    Effect e;
    float l[4] = {1, 2, 3, 4}, r[4] = {5, 6, 7, 8};
    // The base process, cleanup, preset and parameter calls leave buffers and values untouched.
    e.process(l, r);
    e.cleanup();
    e.setPreset(3);
    e.setParameterChar(0, 100);
    EXPECT_EQ(l[0], 1.0f);
    EXPECT_EQ(e.getParameter_Char(0), 0);
    EXPECT_EQ(e.getFrequencyResponse(1000.0f), 0.0f);
    EXPECT_EQ(e.filterState, nullptr);

    // Deleting through the interface destroys the whole effect, its base object included.
    const int32_t before = BaseClass::instanceCount.load();
    float wl[16], wr[16];
    std::unique_ptr<Effect> chorus = std::make_unique<Chorus>(1, wl, wr);
    // instanceCount returning to its earlier value shows that destruction through the Effect
    // pointer reaches the BaseClass parts of both the chorus and its oscillator.
    chorus.reset();
    EXPECT_EQ(BaseClass::instanceCount.load(), before);
}
