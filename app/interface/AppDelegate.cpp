#include "app/interface/AppDelegate.h"

void AppDelegate::registerClass() {
    UIApplication::registerClass("AppDelegate", [] { return std::make_shared<AppDelegate>(); });
}
