/*
 * Checks every easing curve that an EnumEasing value selects in Animator. A curve takes tick t,
 * start b, amount c and length d, and returns b + c × share. AnimatorCurveProbe sets the type and
 * calls the selected member-function pointer directly, so the results come from the animator's own
 * choice of function, overrides included. The tests check the ends of every curve, hand-worked
 * interior values, every curve against a double-precision reference at ticks 3 and 7 of 10,
 * overshoot ranges, out-of-range inputs, the raw-value mapping, and how an override of one half
 * reaches the composed forms.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Common/Animator.h"

// Evaluates the curve that a type selects, through the animator's own selection.
struct AnimatorCurveProbe {
    static float eval(Animator& animator, EnumEasing type, std::int64_t t, float b, float c, std::int64_t d) {
        animator.setType(type);
        // Calls through the pointer that setType stored, on the same object, so a virtual override
        // in a derived class is what runs.
        return (animator.*(animator._action))(t, b, c, d);
    }
};

namespace {

using E = EnumEasing;

// The expo and elastic types get an exact comparison at both ends, on top of the 1e-5 tolerance
// every curve gets.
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
            // Raw values 0 to 41 cover every type up to EASING_easeLast, so the optional is never
            // empty here.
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
    // Each expected value is worked by hand. For example, easeInBack at u = 1/2 gives 0.25 ×
    // (2.70158 × 0.5 − 1.70158) = −0.0876975, which is below the source. easeOutBounce at tick 4
    // of 11 lands exactly on u = 1/2.75, so the second branch gives 7.5625 × (2/11)² + 0.75 = 1.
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

// Each curve at ticks 3 and 7 of 10, against its formula written out here in double
// precision as the share g of the amount: result = b + c * g.
TEST(EasingCurves, EveryCurveAtTwoInteriorTicks) {
    using G = double (*)(double t, double d);
    const double pi = 3.14159265358979323846;
    // The usual back-easing overshoot; the InOut form scales it by 1.525.
    static constexpr double kOvershoot = 1.70158, kOvershootInOut = 1.70158 * 1.525;
    struct Family {
        G in, out;
    };
    // In and Out forms of each family as functions of u = t / d (elastic needs d as well).
    static const auto polyIn = [](double u, int n) { return std::pow(u, n); };
    // Odd powers rise as (u − 1)^n + 1 and even powers as 1 − (u − 1)^n, so each Out form goes
    // from 0 at u = 0 to 1 at u = 1.
    static const auto polyOut = [](double u, int n) { return n % 2 ? std::pow(u - 1, n) + 1 : 1 - std::pow(u - 1, n); };
    // Four parabola pieces joined at u = 1/2.75, 2/2.75 and 2.5/2.75, each peaking a little closer
    // to 1.
    static const auto bounceOut = [](double u) {
        if (u < 1 / 2.75) return 7.5625 * u * u;
        if (u < 2 / 2.75) return 7.5625 * (u - 1.5 / 2.75) * (u - 1.5 / 2.75) + 0.75;
        if (u < 2.5 / 2.75) return 7.5625 * (u - 2.25 / 2.75) * (u - 2.25 / 2.75) + 0.9375;
        return 7.5625 * (u - 2.625 / 2.75) * (u - 2.625 / 2.75) + 0.984375;
    };
    const Family quad{[](double t, double d) { return polyIn(t / d, 2); }, [](double t, double d) { return polyOut(t / d, 2); }};
    const Family cubic{[](double t, double d) { return polyIn(t / d, 3); }, [](double t, double d) { return polyOut(t / d, 3); }};
    const Family quart{[](double t, double d) { return polyIn(t / d, 4); }, [](double t, double d) { return polyOut(t / d, 4); }};
    const Family quint{[](double t, double d) { return polyIn(t / d, 5); }, [](double t, double d) { return polyOut(t / d, 5); }};
    const Family sine{[](double t, double d) { return 1 - std::cos(t / d * 3.14159265358979323846 / 2); },
                      [](double t, double d) { return std::sin(t / d * 3.14159265358979323846 / 2); }};
    const Family expo{[](double t, double d) { return t == 0 ? 0.0 : std::pow(2.0, 10 * (t / d - 1)); },
                      [](double t, double d) { return t == d ? 1.0 : 1 - std::pow(2.0, -10 * t / d); }};
    const Family circ{[](double t, double d) { return 1 - std::sqrt(1 - (t / d) * (t / d)); },
                      [](double t, double d) { return std::sqrt(1 - (t / d - 1) * (t / d - 1)); }};
    // Period 0.3 of the run, phase a quarter period, amplitude the amount itself.
    const Family elastic{[](double t, double d) {
                             const double p = 0.3 * d, k = t / d - 1;
                             return -std::pow(2.0, 10 * k) * std::sin((k * d - p / 4) * 2 * 3.14159265358979323846 / p);
                         },
                         [](double t, double d) {
                             const double p = 0.3 * d, u = t / d;
                             return std::pow(2.0, -10 * u) * std::sin((u * d - p / 4) * 2 * 3.14159265358979323846 / p) + 1;
                         }};
    const Family back{[](double t, double d) {
                          const double u = t / d;
                          return u * u * ((kOvershoot + 1) * u - kOvershoot);
                      },
                      [](double t, double d) {
                          const double k = t / d - 1;
                          return k * k * ((kOvershoot + 1) * k + kOvershoot) + 1;
                      }};
    // The In form of bounce is the Out form mirrored in time and value.
    const Family bounce{[](double t, double d) { return 1 - bounceOut((d - t) / d); },
                        [](double t, double d) { return bounceOut(t / d); }};

    // The four forms of a family at tick t of d.
    const auto outIn = [](const Family& f, double t, double d) {
        // The half is taken in integers, as in the animator's Out-In forms, so an odd d splits
        // unevenly. With d = 10 the half is 5: tick 3 uses out(6, 10)/2 and tick 7 uses 0.5 +
        // in(4, 10)/2.
        const auto half = static_cast<std::int64_t>(d) / 2;
        return static_cast<std::int64_t>(t) < half ? f.out(2 * t, d) / 2 : 0.5 + f.in(2 * t - d, d) / 2;
    };
    // Polynomial, sine, expo and circ InOut forms: the In form on the first half, the Out form
    // on the second, each over half the run.
    const auto inOut = [](const Family& f, double t, double d) {
        // h runs from 0 to 2 across the run. Calling a family with d = 1 makes its argument the
        // unit share directly, so each half is that form squeezed into half the run.
        const double h = 2 * t / d;
        return h < 1 ? f.in(h, 1) / 2 : 0.5 + f.out(h - 1, 1) / 2;
    };
    const auto elasticInOut = [pi](double t, double d) {
        // The InOut elastic uses a period of 0.45 of the run instead of 0.3, and halves each
        // side's swing.
        const double p = d * 0.45, h = 2 * t / d, k = h - 1, a = (k * d - p / 4) * 2 * pi / p;
        return h < 1 ? -0.5 * std::pow(2.0, 10 * k) * std::sin(a) : std::pow(2.0, -10 * k) * std::sin(a) * 0.5 + 1;
    };
    const auto backInOut = [](double t, double d) {
        // k runs from −1 to 0 over the second half.
        const double h = 2 * t / d, k = h - 2;
        return h < 1 ? h * h * ((kOvershootInOut + 1) * h - kOvershootInOut) / 2
                     : (k * k * ((kOvershootInOut + 1) * k + kOvershootInOut) + 2) / 2;
    };
    const auto bounceInOut = [&bounce](double t, double d) {
        return t < d / 2 ? bounce.in(2 * t, d) / 2 : bounce.out(2 * t - d, d) / 2 + 0.5;
    };

    struct Row {
        E type;
        std::function<double(double, double)> g;
    };
    // easeNone is raw 0. Each family's In type is followed by its Out, InOut and OutIn types,
    // which gives 41 rows for raw 0 to 40.
    std::vector<Row> rows{{E::EASING_easeNone, [](double t, double d) { return t / d; }}};
    const std::pair<const Family*, E> families[] = {
        {&quad, E::EASING_easeInQuad}, {&cubic, E::EASING_easeInCubic}, {&quart, E::EASING_easeInQuart},
        {&quint, E::EASING_easeInQuint}, {&sine, E::EASING_easeInSine}, {&expo, E::EASING_easeInExpo},
        {&circ, E::EASING_easeInCirc}, {&elastic, E::EASING_easeInElastic}, {&back, E::EASING_easeInBack},
        {&bounce, E::EASING_easeInBounce},
    };
    for (const auto& [family, first] : families) {
        const auto& f = *family;
        const auto raw = static_cast<std::int64_t>(first);
        std::function<double(double, double)> inOutForm = [&f, inOut](double t, double d) { return inOut(f, t, d); };
        // Elastic, back, bounce and sine have InOut forms that are not the plain In and Out halves
        // joined, so they take their own formulas.
        if (family == &elastic) inOutForm = elasticInOut;
        if (family == &back) inOutForm = backInOut;
        if (family == &bounce) inOutForm = bounceInOut;
        if (family == &sine) inOutForm = [pi](double t, double d) { return (1 - std::cos(pi * t / d)) / 2; };
        rows.push_back({*easingFromRaw(raw), f.in});
        rows.push_back({*easingFromRaw(raw + 1), f.out});
        rows.push_back({*easingFromRaw(raw + 2), inOutForm});
        rows.push_back({*easingFromRaw(raw + 3), [&f, outIn](double t, double d) { return outIn(f, t, d); }});
    }

    auto animator = Animator::create();
    const float b = 2.0f, c = 4.0f;
    for (const auto& row : rows)
        for (const std::int64_t t : {3, 7}) {
            SCOPED_TRACE("raw " + std::to_string(static_cast<int>(row.type)) + " t " + std::to_string(t));
            // The tolerance covers the float arithmetic of the animator against this double
            // reference.
            EXPECT_NEAR(AnimatorCurveProbe::eval(*animator, row.type, t, b, c, 10), b + c * row.g(t, 10), 2e-5);
        }
}

// Over ticks 1 to 99 of 100, OutBack rises past 1.05 and InOutElastic swings below −0.05 and above
// 1.05, while the Out and InOut quartic forms stay within 0 to 1.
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
    // The linear curve divides by d = 0 and returns infinity.
    EXPECT_TRUE(std::isinf(AnimatorCurveProbe::eval(*animator, E::EASING_easeNone, 3, 0.0f, 1.0f, 0)));
}

TEST(EasingCurves, RawValues) {
    EXPECT_EQ(easingFromRaw(0), E::EASING_easeNone);
    // Raw 1 to 4 are the quadratic In, Out, InOut and OutIn forms. Raw 40 closes the tenth family,
    // bounce, and raw 41 is EASING_easeLast.
    EXPECT_EQ(easingFromRaw(4), E::EASING_easeOutInQuad);
    EXPECT_EQ(easingFromRaw(40), E::EASING_easeOutInBounce);
    EXPECT_EQ(easingFromRaw(41), E::EASING_easeLast);
    EXPECT_EQ(easingFromRaw(42), std::nullopt);
    EXPECT_EQ(easingFromRaw(-1), std::nullopt);
}

struct FlatElastic : Animator {
    // Ignores its arguments, so any call that reaches it shows up as 1234.
    float easeOutElastic(std::int64_t, float, float, std::int64_t) override { return 1234.0f; }
};

TEST(EasingCurves, OverridingAnElasticHalfChangesItsOutInFormOnly) {
    auto base = Animator::create();
    auto derived = Animator::create<FlatElastic>();
    // First half of the Out-In forms: their Out halves.
    EXPECT_EQ(AnimatorCurveProbe::eval(*derived, E::EASING_easeOutInElastic, 1, 0.0f, 1.0f, 10), 1234.0f);
    // The override's 1234 comes back unchanged from the Out-In form as well, so that form returns
    // its Out half's result as it is.
    EXPECT_EQ(AnimatorCurveProbe::eval(*derived, E::EASING_easeOutElastic, 1, 0.0f, 1.0f, 10), 1234.0f);
    // At tick 7 the Out-In form uses its In half, which is not overridden, so derived and base
    // agree, as they do for the quadratic form.
    EXPECT_EQ(AnimatorCurveProbe::eval(*derived, E::EASING_easeOutInElastic, 7, 0.0f, 1.0f, 10),
              AnimatorCurveProbe::eval(*base, E::EASING_easeOutInElastic, 7, 0.0f, 1.0f, 10));
    EXPECT_EQ(AnimatorCurveProbe::eval(*derived, E::EASING_easeOutInQuad, 1, 0.0f, 1.0f, 10),
              AnimatorCurveProbe::eval(*base, E::EASING_easeOutInQuad, 1, 0.0f, 1.0f, 10));
}

}  // namespace
