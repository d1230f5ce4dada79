// The parameter tree of an audio unit: its groups and parameters, the factories that make them,
// the implementor's closures (value observer, value provider, string from value) and the
// observers that others add with a token.
//
// Threads: values are set and read on any thread except the render thread. The closures and the
// observer list are replaced copy-on-write under a mutex, and each set calls the snapshot it took,
// outside the lock; so observers may be added and removed on one thread while values are set on
// another, and an observer may set values or add observers itself. An observer removed while
// another thread is setting a value may still receive that one value.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "AudioToolbox/AUParameterGroup.h"

using AUParameterObserverToken = uint64_t;
using AUParameterObserver = std::function<void(AUParameterAddress address, AUValue value)>;
using AUImplementorValueObserver = std::function<void(const AUParameter& parameter, AUValue value)>;
// The value a set actually stores and reports, or nothing to drop the set.
using AUImplementorValueFilter = std::function<std::optional<AUValue>(const AUParameter& parameter, AUValue value)>;
using AUImplementorValueProvider = std::function<AUValue(const AUParameter& parameter)>;
using AUImplementorStringFromValueCallback =
    std::function<std::string(const AUParameter& parameter, const AUValue* value)>;

class AUParameterTree : public AUParameterGroup {
public:
    // An empty tree.
    AUParameterTree();

    // A parameter with exactly these attributes, in no tree yet; its value starts at 0, or at
    // `min` when the range excludes 0.
    static std::shared_ptr<AUParameter> createParameter(std::string identifier, std::string name,
                                                        AUParameterAddress address, AUValue min, AUValue max,
                                                        AudioUnitParameterUnit unit,
                                                        std::optional<std::string> unitName,
                                                        AudioUnitParameterOptions flags,
                                                        std::optional<std::vector<std::string>> valueStrings,
                                                        std::optional<std::vector<AUParameterAddress>> dependentParameters);
    static std::shared_ptr<AUParameterGroup> createGroup(std::string identifier, std::string name,
                                                         std::vector<std::shared_ptr<AUParameterNode>> children);
    // A tree over the given nodes; every parameter in them (nested ones too) joins it.
    static std::shared_ptr<AUParameterTree> createTree(std::vector<std::shared_ptr<AUParameterNode>> children);

    // The first parameter in tree order with this address, or null.
    std::shared_ptr<AUParameter> parameterWithAddress(AUParameterAddress address) const;

    void setImplementorValueObserver(AUImplementorValueObserver observer);
    AUImplementorValueObserver implementorValueObserver() const;
    // When set, every set of a parameter passes its value through the filter first: the value
    // observer and the observers receive the value it returns, and nothing at all when it
    // returns none.
    void setImplementorValueFilter(AUImplementorValueFilter filter);
    void setImplementorValueProvider(AUImplementorValueProvider provider);
    AUImplementorValueProvider implementorValueProvider() const;
    void setImplementorStringFromValueCallback(AUImplementorStringFromValueCallback callback);
    AUImplementorStringFromValueCallback implementorStringFromValueCallback() const;

    // The observer is called with address and value after every set of a parameter of this tree,
    // on the thread that set it, after the implementor's value observer.
    AUParameterObserverToken tokenByAddingParameterObserver(AUParameterObserver observer);
    // An unknown token is ignored.
    void removeParameterObserver(AUParameterObserverToken token);

    std::string description() const;

private:
    friend class AUParameter;

    struct Implementors {
        AUImplementorValueObserver observer;
        AUImplementorValueFilter filter;
        AUImplementorValueProvider provider;
        AUImplementorStringFromValueCallback stringFromValue;
    };
    using ObserverList = std::vector<std::pair<AUParameterObserverToken, AUParameterObserver>>;

    AUParameterTree(std::vector<std::shared_ptr<AUParameterNode>> children);
    std::shared_ptr<const Implementors> implementors() const;
    void replaceImplementors(const std::function<void(Implementors&)>& change);
    std::optional<AUValue> acceptedValue(const AUParameter& parameter, AUValue value) const;
    void parameterDidSet(const AUParameter& parameter, AUValue value) const;

    mutable std::mutex mutex_;
    std::shared_ptr<const Implementors> implementors_;
    std::shared_ptr<const ObserverList> observers_;
    AUParameterObserverToken nextToken_ = 1;
    // Fixed once the tree is made.
    std::unordered_map<AUParameterAddress, std::shared_ptr<AUParameter>> byAddress_;
};
