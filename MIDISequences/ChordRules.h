// Chord rules: each of the first 14 chord kinds on each of the 12 roots (168 rules), matched
// against a set of notes, and a way to move notes onto the tones of a rule.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ChordRule {
public:
    virtual ~ChordRule() = default;

    virtual std::int64_t index() const;
    virtual void setIndex(std::int64_t index);
    virtual const std::string& shortName() const;
    virtual void setShortName(const std::string& name);
    virtual const std::string& longName() const;
    virtual void setLongName(const std::string& name);
    virtual std::int64_t inversion() const;
    virtual void setInversion(std::int64_t inversion);
    // Pitch classes 0..11, root first.
    virtual const std::vector<std::int64_t>& rule() const;
    virtual void setRule(const std::vector<std::int64_t>& rule);

private:
    std::int64_t index_ = -1;
    std::string shortName_;
    std::string longName_;
    std::int64_t inversion_ = 0;
    std::vector<std::int64_t> rule_;
};

// One thread at a time: every query replaces the state that the next getters read.
class ChordRules {
public:
    using RuleList = std::vector<std::shared_ptr<ChordRule>>;

    ChordRules();
    virtual ~ChordRules() = default;

    virtual const RuleList& rules() const;
    virtual void setRules(const RuleList& rules);
    // Appends the 168 rules, numbered 0..167, without emptying the list first.
    virtual void makeRules();
    // The rules whose leading pitch classes are exactly those of the notes, in list order (the
    // set's own objects); the last one whose whole set equals them is the exact match.
    virtual RuleList findMatches(const std::vector<std::int64_t>& notes);
    // Position of the exact match in the last findMatches result, or -1.
    virtual std::int64_t getMatchingIndex() const;
    // values[getMatchingIndex()], or null when there is none.
    virtual std::shared_ptr<ChordRule> getExactMatch(const RuleList& values) const;
    // The pitch classes that occur, ascending; counts them per class. An empty list only warns.
    virtual std::vector<std::int64_t> reduceToOctave(const std::vector<std::int64_t>& notes);
    // Notes per pitch class in the last non-empty reduction.
    virtual std::array<std::int64_t, 12> getOctavePattern() const;
    // The chord tones of the rule claimed by the notes, ascending: each note takes the lowest
    // free tone at or above itself. A note outside 0..127 claims nothing; an empty rule gives an
    // empty result.
    virtual std::vector<std::int64_t> transpose(const ChordRule& rule, const std::vector<std::int64_t>& notes);
    // Per key 0..127 after the last transpose: 0 no chord tone, 1 free, 2 claimed.
    virtual std::array<std::int64_t, 128> getCurrentKeys() const;
    virtual void dumpout() const;

private:
    RuleList rules_;
    std::int64_t exactMatch_ = -1;
    std::array<std::int64_t, 12> opattern_{};
    std::array<std::int64_t, 128> keys_{};
};
