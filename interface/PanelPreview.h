// A plug-in view for the developer tools and the window tests: the plug-in frame with the panel
// filling it, on a live unit made in-process. A small delegate sets the unit's parameter and
// feeds the tree's value back into the panel.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "interface/AudioUnitViewController.h"
#include "interface/KivoZellChorusView.h"
#include "interface/PluginFrameEx.h"

class PanelPreview : public KivoZellChorusViewDelegate {
public:
    // [main thread] With `withUnit` false the panel shows the kit's own initial state.
    static std::expected<std::shared_ptr<PanelPreview>, std::string> make(CGSize size, bool withUnit = true);

    // The root of the view tree.
    const std::shared_ptr<PluginFrameEx>& frame() const { return frame_; }
    const std::shared_ptr<KivoZellChorusView>& view() const { return view_; }
    const std::shared_ptr<AudioUnitViewController>& controller() const { return controller_; }
    std::shared_ptr<Kivo_Zell_Chorus_Extension_AudioUnit> unit() const { return controller_->audioUnit(); }

    // Every parameter of the unit's tree into the panel, in tree order.
    void pushAllParameters();

    void onKivoZellChorusViewParameter(std::int64_t address, float value) override;
    void onKivoZellChorusViewOption(std::int64_t address, float value) override;

private:
    std::shared_ptr<PluginFrameEx> frame_;
    std::shared_ptr<KivoZellChorusView> view_;
    std::shared_ptr<AudioUnitViewController> controller_;
};
