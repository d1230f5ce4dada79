#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Common/Animator.h"

// Evaluates the curve that a type selects, through the animator's own selection.
struct AnimatorCurveProbe {
    static float eval(Animator& animator, EnumEasing type, std::int64_t t, float b, float c, std::int64_t d) {
        animator.setType(type);
        return (animator.*(animator._action))(t, b, c, d);
    }
};

namespace {

using E = EnumEasing;

bool namesExactEnds(E type) {
    switch (type) {
        case E::EASING_easeInExpo: case E::EASING_easeOutExpo: case E::EASING_easeInOutExpo:
        case E::EASING_easeInElastic: case E::EASING_easeOutElastic: case E::EASING_easeInOutElastic:
            return true;
        default:
            return false;
    }
}

TEST(EasingCurves, EveryCurveStartsAtTheSourceAndEndsAtTheDestination) {
    auto animator = Animator::create();
    const float b = 2.0f, c = 3.0f;
    for (const std::int64_t d : {4, 10, 11, 25}) {
        for (std::int64_t raw = 0; raw <= 41; ++raw) {
            const E type = *easingFromRaw(raw);
            const float start = AnimatorCurveProbe::eval(*animator, type, 0, b, c, d);
            const float end = AnimatorCurveProbe::eval(*animator, type, d, b, c, d);
            SCOPED_TRACE("raw " + std::to_string(raw) + " d " + std::to_string(d));
            EXPECT_NEAR(start, b, 1e-5f);
            EXPECT_NEAR(end, b + c, 1e-5f);
            if (namesExactEnds(type)) {
                EXPECT_EQ(start, b);
                EXPECT_EQ(end, b + c);
            }
        }
    }
}

TEST(EasingCurves, ValuesInsideTheRun) {
    struct Case {
        E type;
        std::int64_t t, d;
        float b, c, expected;
    };
    const float b = 2.0f, c = 4.0f;
    const Case cases[] = {
        {E::EASING_easeNone, 5, 10, b, c, 4.0f},
        {E::EASING_easeLast, 5, 10, b, c, 4.0f},
        {E::EASING_easeInOutQuad, 1, 4, b, c, b + 0.125f * c},
        {E::EASING_easeInOutQuad, 2, 4, b, c, b + 0.5f * c},  // h = 1 takes the second branch
        {E::EASING_easeInOutQuad, 3, 4, b, c, b + 0.875f * c},
        {E::EASING_easeInOutQuad, 4, 4, b, c, b + c},
        {E::EASING_easeOutQuart, 2, 4, b, c, b + 0.9375f * c},
        {E::EASING_easeInOutQuart, 3, 4, b, c, b + 0.96875f * c},
        {E::EASING_easeInOutExpo, 1, 4, b, c, b + c / 64.0f},
        {E::EASING_easeInOutExpo, 2, 4, b, c, b + c / 2.0f},
        {E::EASING_easeOutInQuad, 1, 4, b, c, b + 0.375f * c},
        {E::EASING_easeOutInQuad, 2, 4, b, c, b + 0.5f * c},
        {E::EASING_easeOutInQuad, 3, 4, b, c, b + 0.625f * c},
        {E::EASING_easeOutInQuad, 2, 5, b, c, b + 0.52f * c},  // integer half 2: second half at tick -1
        {E::EASING_easeInBack, 1, 2, b, c, b - 0.0876975f * c},
        {E::EASING_easeOutBounce, 4, 11, b, c, b + c},         // exactly on the first bound
        {E::EASING_easeInOutBounce, 2, 5, b, c, b + 0.34875f * c},  // 2 < 2.5: first half
        {E::EASING_easeInSine, 1, 2, b, c, b + (1.0f - std::sqrt(0.5f)) * c},
        {E::EASING_easeOutCirc, 1, 2, b, c, b + std::sqrt(0.75f) * c},
    };
    auto animator = Animator::create();
    for (const auto& k : cases) {
        SCOPED_TRACE("raw " + std::to_string(static_cast<int>(k.type)) + " t " + std::to_string(k.t));
        EXPECT_NEAR(AnimatorCurveProbe::eval(*animator, k.type, k.t, k.b, k.c, k.d), k.expected, 1e-5f);
    }
}

TEST(EasingCurves, OvershootingFamiliesLeaveTheRange) {
    auto animator = Animator::create();
    const float b = 0.0f, c = 1.0f;
    const std::int64_t d = 100;
    float outBackMax = 0.0f, elasticMin = 0.0f, elasticMax = 0.0f, quartMin = 1.0f, quartMax = 0.0f;
    for (std::int64_t t = 1; t < d; ++t) {
        outBackMax = std::max(outBackMax, AnimatorCurveProbe::eval(*animator, E::EASING_easeOutBack, t, b, c, d));
        const float elastic = AnimatorCurveProbe::eval(*animator, E::EASING_easeInOutElastic, t, b, c, d);
        elasticMin = std::min(elasticMin, elastic);
        elasticMax = std::max(elasticMax, elastic);
        for (E type : {E::EASING_easeOutQuart, E::EASING_easeInOutQuart}) {
            const float v = AnimatorCurveProbe::eval(*animator, type, t, b, c, d);
            quartMin = std::min(quartMin, v);
            quartMax = std::max(quartMax, v);
        }
    }
    EXPECT_GT(outBackMax, 1.05f);
    EXPECT_LT(elasticMin, -0.05f);
    EXPECT_GT(elasticMax, 1.05f);
    EXPECT_GE(quartMin, 0.0f);
    EXPECT_LE(quartMax, 1.0f);
}

TEST(EasingCurves, BounceTicksOutOfRangeSaturateInsteadOfOverflowing) {
    auto animator = Animator::create();
    // numFrames 0 and huge ticks give inf/NaN and out-of-range integer ticks; no result is
    // promised, only that evaluating is safe.
    for (E type : {E::EASING_easeInBounce, E::EASING_easeInOutBounce, E::EASING_easeOutInBounce,
                   E::EASING_easeOutInQuad}) {
        (void)AnimatorCurveProbe::eval(*animator, type, 3, 0.0f, 1.0f, 0);
        (void)AnimatorCurveProbe::eval(*animator, type, INT64_MAX, 0.0f, 1.0f, INT64_MIN);
        (void)AnimatorCurveProbe::eval(*animator, type, INT64_MIN, 0.0f, 1.0f, INT64_MAX);
    }
    EXPECT_TRUE(std::isinf(AnimatorCurveProbe::eval(*animator, E::EASING_easeNone, 3, 0.0f, 1.0f, 0)));
}

TEST(EasingCurves, RawValues) {
    EXPECT_EQ(easingFromRaw(0), E::EASING_easeNone);
    EXPECT_EQ(easingFromRaw(4), E::EASING_easeOutInQuad);
    EXPECT_EQ(easingFromRaw(40), E::EASING_easeOutInBounce);
    EXPECT_EQ(easingFromRaw(41), E::EASING_easeLast);
    EXPECT_EQ(easingFromRaw(42), std::nullopt);
    EXPECT_EQ(easingFromRaw(-1), std::nullopt);
}

struct FlatElastic : Animator {
    float easeOutElastic(std::int64_t, float, float, std::int64_t) override { return 1234.0f; }
};

TEST(EasingCurves, OverridingAnElasticHalfChangesItsOutInFormOnly) {
    auto base = Animator::create();
    auto derived = Animator::create<FlatElastic>();
    // First half of the Out-In forms: their Out halves.
    EXPECT_EQ(AnimatorCurveProbe::eval(*derived, E::EASING_easeOutInElastic, 1, 0.0f, 1.0f, 10), 1234.0f);
    EXPECT_EQ(AnimatorCurveProbe::eval(*derived, E::EASING_easeOutElastic, 1, 0.0f, 1.0f, 10), 1234.0f);
    EXPECT_EQ(AnimatorCurveProbe::eval(*derived, E::EASING_easeOutInElastic, 7, 0.0f, 1.0f, 10),
              AnimatorCurveProbe::eval(*base, E::EASING_easeOutInElastic, 7, 0.0f, 1.0f, 10));
    EXPECT_EQ(AnimatorCurveProbe::eval(*derived, E::EASING_easeOutInQuad, 1, 0.0f, 1.0f, 10),
              AnimatorCurveProbe::eval(*base, E::EASING_easeOutInQuad, 1, 0.0f, 1.0f, 10));
}

}  // namespace
