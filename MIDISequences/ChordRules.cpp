/*
 * Builds a table of chord rules, one for each chord kind with a non-empty tone list and each root
 * from 0 to 11, and matches sets of MIDI notes against it. findMatches first folds the notes into
 * pitch classes with reduceToOctave, then keeps every rule whose leading tones all lie in that set
 * and records where an equal-sized rule landed; getExactMatch reads that position back from the
 * returned list, so it belongs after findMatches with the same list. reduceToOctave and transpose
 * also fill opattern_ and keys_, which the two getters copy out as the last call left them.
 */
#include "MIDISequences/ChordRules.h"

#include <algorithm>

#include "MIDISequences/EnumMIDIChords.h"
#include "MIDISequences/EnumMIDINotes.h"
#include "MIDISequences/NodeText.h"

std::int64_t ChordRule::index() const { return index_; }
void ChordRule::setIndex(std::int64_t index) { index_ = index; }
const std::string& ChordRule::shortName() const { return shortName_; }
void ChordRule::setShortName(const std::string& name) { shortName_ = name; }
const std::string& ChordRule::longName() const { return longName_; }
void ChordRule::setLongName(const std::string& name) { longName_ = name; }
std::int64_t ChordRule::inversion() const { return inversion_; }
void ChordRule::setInversion(std::int64_t inversion) { inversion_ = inversion; }
const std::vector<std::int64_t>& ChordRule::rule() const { return rule_; }
void ChordRule::setRule(const std::vector<std::int64_t>& rule) { rule_ = rule; }

ChordRules::ChordRules() { makeRules(); }

const ChordRules::RuleList& ChordRules::rules() const { return rules_; }
void ChordRules::setRules(const RuleList& rules) { rules_ = rules; }

void ChordRules::makeRules() {
    std::int64_t index = 0;
    const auto kinds = static_cast<std::int64_t>(EnumMIDIChords::NUMBEROFCHORDSINKEY);
    for (std::int64_t kind = 0; kind < kinds; ++kind) {
        for (std::int64_t root = 0; root < 12; ++root) {
            auto rule = std::make_shared<ChordRule>();
            // The index is taken before the empty check and given back on skip, so kept rules are
            // numbered without gaps.
            rule->setIndex(index++);
            std::vector<std::int64_t> tones = EnumMIDIChordsTable::getRule(kind);
            if (tones.empty()) {
                --index;
                continue;
            }
            for (auto& tone : tones) {
                // E.g. tones {0, 4, 7} at root 9 become {9, 13, 16}, then {9, 1, 4}.
                tone += root;
                while (tone > 11) tone -= 12;
            }
            rule->setRule(tones);
            const std::string rootName = EnumMIDINotesTable::getName(root);
            rule->setShortName(rootName + EnumMIDIChordsTable::getShortName(kind));
            rule->setLongName(rootName + " " + EnumMIDIChordsTable::getLongName(kind));
            rules_.push_back(std::move(rule));
        }
    }
}

ChordRules::RuleList ChordRules::findMatches(const std::vector<std::int64_t>& notes) {
    // Reset before the early returns, so an empty call never leaves an old position behind.
    exactMatch_ = -1;
    RuleList result;
    if (notes.empty()) return result;
    const std::vector<std::int64_t> classes = reduceToOctave(notes);
    if (classes.empty()) return result;
    for (const auto& candidate : rules()) {
        const auto& tones = candidate->rule();
        if (tones.size() < classes.size()) continue;
        // Only the first classes.size() tones are checked: with classes {0, 4}, rule {0, 4, 7} is
        // kept but {0, 7, 4} is not.
        const auto leadingEnd = tones.begin() + static_cast<std::ptrdiff_t>(classes.size());
        const bool leadingInSet = std::all_of(tones.begin(), leadingEnd, [&](std::int64_t tone) {
            return std::find(classes.begin(), classes.end(), tone) != classes.end();
        });
        if (!leadingInSet) continue;
        // A position in result, not a rule index; a later equal-sized match overwrites it.
        if (tones.size() == classes.size()) exactMatch_ = static_cast<std::int64_t>(result.size());
        result.push_back(candidate);
    }
    return result;
}

std::int64_t ChordRules::getMatchingIndex() const { return exactMatch_; }

std::shared_ptr<ChordRule> ChordRules::getExactMatch(const RuleList& values) const {
    if (exactMatch_ < 0 || exactMatch_ >= static_cast<std::int64_t>(values.size())) return nullptr;
    return values[static_cast<std::size_t>(exactMatch_)];
}

std::vector<std::int64_t> ChordRules::reduceToOctave(const std::vector<std::int64_t>& notes) {
    if (notes.empty()) {
        kivo::printNow("Warning: The notes array is empty.");
        return {};
    }
    opattern_.fill(0);
    for (std::int64_t n : notes) {
        // Steps of 127, not 128: above the range into 1..127, below it into 0..126. The
        // remainder gives the same result as repeated steps for every 64-bit value.
        if (n > 127) {
            // E.g. 128 gives 1, 254 gives 127, 255 gives 1, and -1 gives 126.
            n = (n - 1) % 127 + 1;
        } else if (n < 0) {
            n %= 127;
            if (n < 0) n += 127;
        }
        ++opattern_[static_cast<std::size_t>(n % 12)];
    }
    std::vector<std::int64_t> classes;
    for (std::int64_t p = 0; p < 12; ++p) {
        if (opattern_[static_cast<std::size_t>(p)] > 0) classes.push_back(p);
    }
    return classes;
}

std::array<std::int64_t, 12> ChordRules::getOctavePattern() const { return opattern_; }

std::vector<std::int64_t> ChordRules::transpose(const ChordRule& rule, const std::vector<std::int64_t>& notes) {
    // Marks: 1 for a key whose pitch class is among the first rounds tones, 2 once a note has
    // claimed it.
    keys_.fill(0);
    const auto& tones = rule.rule();
    if (tones.empty()) return {};
    // The marks repeat once every entry of the rule has been used, so more rounds change nothing.
    const std::size_t rounds = std::min(notes.size(), tones.size());
    for (std::size_t c = 0; c < rounds; ++c) {
        for (std::int64_t key = 0; key < 128; ++key) {
            if (key % 12 == tones[c]) keys_[static_cast<std::size_t>(key)] = 1;
        }
    }
    for (std::int64_t note : notes) {
        if (note < 0 || note > 127) continue;
        // Each note in 0 to 127 claims the nearest free marked key at or above it; with none, it
        // claims nothing.
        for (std::int64_t key = note; key < 128; ++key) {
            if (keys_[static_cast<std::size_t>(key)] == 1) {
                keys_[static_cast<std::size_t>(key)] = 2;
                break;
            }
        }
    }
    // Keys are collected in ascending order. E.g. rule {0, 4, 7} with notes {60, 61}: rounds is 2,
    // so 0 and 4 are marked, 60 claims 60, 61 claims 64, giving {60, 64}.
    std::vector<std::int64_t> claimed;
    for (std::int64_t key = 0; key < 128; ++key) {
        if (keys_[static_cast<std::size_t>(key)] == 2) claimed.push_back(key);
    }
    return claimed;
}

std::array<std::int64_t, 128> ChordRules::getCurrentKeys() const { return keys_; }

void ChordRules::dumpout() const {
    kivo::printNow("The count of chord rules is: " + std::to_string(rules().size()));
    for (const auto& rule : rules()) {
        kivo::printNow(std::to_string(rule->index()) + ": " + rule->shortName() + ", " + rule->longName());
    }
}
