/*
 * Builds a standalone panel: a frame view holding the chorus view, a controller pointing at that
 * view and, on request, an audio unit. At start every parameter in the unit's tree is copied into
 * the view. Each change the view reports goes to the unit and is then read back from the tree.
 * Without a unit, nothing is pushed and reported changes are dropped.
 */
#include "interface/PanelPreview.h"

#include "unit/Kivo_Zell_Chorus_Extension_AudioUnit.h"

std::expected<std::shared_ptr<PanelPreview>, std::string> PanelPreview::make(CGSize size, bool withUnit) {
    auto preview = std::make_shared<PanelPreview>();
    const CGRect bounds = CGRect::make(0, 0, size.width, size.height);
    preview->frame_ = std::make_shared<PluginFrameEx>(bounds);
    preview->view_ = std::make_shared<KivoZellChorusView>(bounds);
    preview->view_->setAutoresizingMask(UIView::flexibleWidth | UIView::flexibleHeight);
    preview->frame_->setAutoresizingMask(UIView::flexibleWidth | UIView::flexibleHeight);
    preview->frame_->addSubview(preview->view_);
    preview->controller_ = std::make_shared<AudioUnitViewController>();
    preview->controller_->mainView = preview->view_;
    // If the unit cannot be made, the error text is returned and the half-built preview is
    // released.
    if (withUnit) {
        auto unit = Kivo_Zell_Chorus_Extension_AudioUnit::create(Kivo_Zell_Chorus_Extension_AudioUnit::kComponentDescription);
        if (!unit) return std::unexpected("cannot make the audio unit: " + unit.error().localizedDescription());
        preview->controller_->setAudioUnit(*unit);
    }
    // Delegate and controller are set only after the unit exists, so the push below can reach it.
    preview->view_->setDelegate(preview);
    preview->view_->setViewController(preview->controller_);
    preview->pushAllParameters();
    return preview;
}

void PanelPreview::pushAllParameters() {
    const auto unit = this->unit();
    const auto tree = unit ? unit->parameterTree() : nullptr;
    if (!tree) return;
    for (const auto& parameter : tree->allParameters())
        view_->setParameter(static_cast<std::int64_t>(parameter->address()), parameter->value());
}

void PanelPreview::onKivoZellChorusViewParameter(std::int64_t address, float value) {
    const auto unit = this->unit();
    // Addresses outside 0..28 are ignored, so the 32-bit cast below cannot truncate.
    if (!unit || address < 0 || address > 28) return;
    unit->setParameter(static_cast<std::int32_t>(address), value);
    // The view gets the value the tree holds rather than the one it sent.
    if (const auto tree = unit->parameterTree())
        if (const auto parameter = tree->parameterWithAddress(static_cast<AUParameterAddress>(address)))
            view_->setParameter(address, parameter->value());
}

void PanelPreview::onKivoZellChorusViewOption(std::int64_t address, float value) {
    // The preset browser (1000) is not part of the preview.
    if (address != 0) return;
    frame_->setContrast(value);
    frame_->setNeedsDisplay();
}
