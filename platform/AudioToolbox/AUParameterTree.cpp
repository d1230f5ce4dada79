/*
 * Implements the parameter tree: factories build parameters and groups, and createTree links every
 * parameter back to the tree and indexes it by address. Implementor callbacks and observers live
 * in immutable shared snapshots that are swapped under mutex_, so readers take a pointer under the
 * lock and call outside it. Parameters call acceptedValue before storing and parameterDidSet
 * after.
 */
#include "AudioToolbox/AUParameterTree.h"

#include <cstdio>

AUParameterTree::AUParameterTree() : AUParameterTree(std::vector<std::shared_ptr<AUParameterNode>>{}) {}

AUParameterTree::AUParameterTree(std::vector<std::shared_ptr<AUParameterNode>> children)
    : AUParameterGroup({}, {}, std::move(children)),
      implementors_(std::make_shared<Implementors>()),
      observers_(std::make_shared<ObserverList>()) {}

std::shared_ptr<AUParameter> AUParameterTree::createParameter(
    std::string identifier, std::string name, AUParameterAddress address, AUValue min, AUValue max,
    AudioUnitParameterUnit unit, std::optional<std::string> unitName, AudioUnitParameterOptions flags,
    std::optional<std::vector<std::string>> valueStrings,
    std::optional<std::vector<AUParameterAddress>> dependentParameters) {
    auto parameter = std::make_shared<AUParameter>(std::move(identifier), std::move(name), address, min, max, unit,
                                                   std::move(unitName), flags, std::move(valueStrings),
                                                   std::move(dependentParameters));
    // Starts at 0 when the range holds it, else at min: range -10..10 starts at 0, range 20..20000
    // starts at 20.
    const AUValue start = (min <= 0.0f && 0.0f <= max) ? 0.0f : min;
    // Written directly, so no filter or observer runs for the starting value.
    parameter->value_.store(start, std::memory_order_relaxed);
    return parameter;
}

std::shared_ptr<AUParameterGroup> AUParameterTree::createGroup(std::string identifier, std::string name,
                                                               std::vector<std::shared_ptr<AUParameterNode>> children) {
    auto group = std::make_shared<AUParameterGroup>(std::move(identifier), std::move(name), std::move(children));
    // Each child gets a weak link back to the group, which keyPath follows; the link is weak, so
    // it forms no ownership cycle.
    for (const auto& child : group->children())
        if (child) child->parent_ = group;
    return group;
}

std::shared_ptr<AUParameterTree> AUParameterTree::createTree(std::vector<std::shared_ptr<AUParameterNode>> children) {
    // The tree must be owned by a shared_ptr before parameters can hold a weak pointer to it.
    std::shared_ptr<AUParameterTree> tree(new AUParameterTree(std::move(children)));
    for (auto& parameter : tree->allParameters()) {
        parameter->tree_ = tree;
        // try_emplace keeps the first parameter for an address; a later one with the same address
        // stays in the tree but is not found by address.
        tree->byAddress_.try_emplace(parameter->address(), parameter);
    }
    return tree;
}

std::shared_ptr<AUParameter> AUParameterTree::parameterWithAddress(AUParameterAddress address) const {
    const auto found = byAddress_.find(address);
    return found == byAddress_.end() ? nullptr : found->second;
}

// The caller may keep the returned snapshot and call its callbacks without the lock, even while it
// is being replaced.
std::shared_ptr<const AUParameterTree::Implementors> AUParameterTree::implementors() const {
    std::lock_guard lock(mutex_);
    return implementors_;
}

void AUParameterTree::replaceImplementors(const std::function<void(Implementors&)>& change) {
    std::lock_guard lock(mutex_);
    // Copy, change, swap: a reader holding the old snapshot keeps it intact, and the callbacks not
    // changed carry over.
    auto copy = std::make_shared<Implementors>(*implementors_);
    change(*copy);
    implementors_ = std::move(copy);
}

void AUParameterTree::setImplementorValueObserver(AUImplementorValueObserver observer) {
    replaceImplementors([&](Implementors& i) { i.observer = std::move(observer); });
}

AUImplementorValueObserver AUParameterTree::implementorValueObserver() const { return implementors()->observer; }

void AUParameterTree::setImplementorValueFilter(AUImplementorValueFilter filter) {
    replaceImplementors([&](Implementors& i) { i.filter = std::move(filter); });
}

// With no filter the value is accepted unchanged; a filter returning none rejects it.
std::optional<AUValue> AUParameterTree::acceptedValue(const AUParameter& parameter, AUValue value) const {
    const auto current = implementors();
    return current->filter ? current->filter(parameter, value) : std::optional<AUValue>(value);
}

void AUParameterTree::setImplementorValueProvider(AUImplementorValueProvider provider) {
    replaceImplementors([&](Implementors& i) { i.provider = std::move(provider); });
}

AUImplementorValueProvider AUParameterTree::implementorValueProvider() const { return implementors()->provider; }

void AUParameterTree::setImplementorStringFromValueCallback(AUImplementorStringFromValueCallback callback) {
    replaceImplementors([&](Implementors& i) { i.stringFromValue = std::move(callback); });
}

AUImplementorStringFromValueCallback AUParameterTree::implementorStringFromValueCallback() const {
    return implementors()->stringFromValue;
}

AUParameterObserverToken AUParameterTree::tokenByAddingParameterObserver(AUParameterObserver observer) {
    std::lock_guard lock(mutex_);
    // Copies the list before adding, as replaceImplementors does; each token is the next count,
    // handed out once.
    auto copy = std::make_shared<ObserverList>(*observers_);
    const AUParameterObserverToken token = nextToken_++;
    copy->emplace_back(token, std::move(observer));
    observers_ = std::move(copy);
    return token;
}

void AUParameterTree::removeParameterObserver(AUParameterObserverToken token) {
    std::lock_guard lock(mutex_);
    // An unknown token leaves an equal copy; a report already under way keeps the old list.
    auto copy = std::make_shared<ObserverList>();
    copy->reserve(observers_->size());
    for (const auto& entry : *observers_)
        if (entry.first != token) copy->push_back(entry);
    observers_ = std::move(copy);
}

void AUParameterTree::parameterDidSet(const AUParameter& parameter, AUValue value) const {
    std::shared_ptr<const Implementors> implementors;
    std::shared_ptr<const ObserverList> observers;
    {
        std::lock_guard lock(mutex_);
        implementors = implementors_;
        observers = observers_;
    }
    // The value observer runs first, then observers in order of adding, all on the caller's
    // thread.
    if (implementors->observer) implementors->observer(parameter, value);
    for (const auto& entry : *observers)
        if (entry.second) entry.second(parameter.address(), value);
}

std::string AUParameterTree::description() const {
    char text[96];
    // Counts distinct addresses, so a duplicate address is counted once.
    std::snprintf(text, sizeof text, "<AUParameterTree: %p> %zu parameters", static_cast<const void*>(this),
                  byAddress_.size());
    return text;
}
