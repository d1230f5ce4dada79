#include "kernel/Kivo_Zell_Chorus_Extension_Parameters.h"

#include "Foundation/Describe.h"
#include "kernel/ParameterTable.h"

Kivo_Zell_Chorus_Extension_Parameters::Kivo_Zell_Chorus_Extension_Parameters(
    std::shared_ptr<Kivo_Zell_Chorus_ExtensionDSPKernelAdapter> kernelAdapter)
    : _parameterTree(std::make_shared<AUParameterTree>()) {
    createParameters();

    // The defaults reach the kernel before any observer is installed.
    for (const auto& parameter : _parameterTree->allParameters()) kernelAdapter->setParameter(*parameter, parameter->value());

    // Values from outside are checked before anything sees them: values that are not finite are
    // dropped, the others limited to their parameter's range, so the kernel and every observer
    // (the panel among them) get the value the unit accepted.
    _parameterTree->setImplementorValueFilter(
        [](const AUParameter& parameter, AUValue value) { return kivo::checkedParameterValue(parameter.address(), value); });
    _parameterTree->setImplementorValueObserver(
        [kernelAdapter](const AUParameter& parameter, AUValue value) { kernelAdapter->setParameter(parameter, value); });
    _parameterTree->setImplementorValueProvider(
        [kernelAdapter](const AUParameter& parameter) { return kernelAdapter->valueForParameter(parameter); });
    _parameterTree->setImplementorStringFromValueCallback(
        [](const AUParameter& parameter, const AUValue* value) { return kivo::describe(value ? *value : parameter.value()); });
}

void Kivo_Zell_Chorus_Extension_Parameters::createParameters() {
    std::vector<std::shared_ptr<AUParameterNode>> working;
    for (const auto& row : kivo::kParameters) {
        auto parameter = AUParameterTree::createParameter(
            std::string(row.identifier), std::string(row.name), row.address, row.minimum, row.maximum,
            static_cast<AudioUnitParameterUnit>(row.unit), std::nullopt, kFlags, std::nullopt, std::nullopt);
        parameter->setValue(row.defaultValue);
        working.push_back(std::move(parameter));
        // A group closes after the last parameter of its table group.
        const bool last = &row == &kivo::kParameters.back() || (&row + 1)->group != row.group;
        if (last) {
            const auto& group = kivo::kParameterGroups[static_cast<size_t>(row.group)];
            _groups.push_back(AUParameterTree::createGroup(std::string(group.identifier), std::string(group.name),
                                                           std::move(working)));
            working.clear();
        }
    }
    _parameterTree = AUParameterTree::createTree({_groups.begin(), _groups.end()});
}
