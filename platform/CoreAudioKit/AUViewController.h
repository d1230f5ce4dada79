// The base of an audio unit's view controller: the controller a plug-in's principal object is
// made from. Hosts get it from the unit (AUAudioUnit::requestViewController) and show its view.
#pragma once

#include "UIKit/UIViewController.h"

class AUViewController : public UIViewController {
public:
    AUViewController() = default;
    ~AUViewController() override;
};
