// The container application's process entry.
#include "Foundation/ProgramStart.h"
#include "UIKit/UIApplication.h"
#include "app/interface/AppDelegate.h"
#include "app/interface/MainStoryboard.h"

int main(int argc, char** argv) {
    kivo::startProgram();
    AppDelegate::registerClass();
    kivo::app::registerMainStoryboard();
    UIApplicationMain(argc, argv, nullptr, "AppDelegate");
    return 0;
}
