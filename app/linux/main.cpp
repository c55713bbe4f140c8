// The Linux host of the game: builds the view and runs the application, headless by default.
#include "AppDelegate.h"
#include "linux/HostMain.h"

namespace {

// The one application object, made before main runs, as the platform expects. The host ends the
// game before main returns: its destructor finds the engine ended.
AppDelegate s_sharedApplication;

} // namespace

int main(int argc, char** argv) { return mica::runHost("mica-game", argc, argv); }
