#include "CoreAudioKit/AUViewController.h"

// Out of line: the type's identity lives in the UI library, shared by hosts and plug-in modules.
AUViewController::~AUViewController() = default;
