// The Linux host of the game: builds the view and runs the application, headless by default.
#include "AppDelegate.h"
#include "audio/AudioEngine.h"
#include "audio/SimpleAudioEngine.h"
#include "linux/HostMain.h"

namespace {

// The one application object, made before main runs, as the platform expects.
AppDelegate s_sharedApplication;

} // namespace

int main(int argc, char** argv)
{
    const int result = mica::runHost("mica-game", argc, argv);
    // The audio engines' tables are statics of their own, which may be gone by the time the
    // application object above is destroyed: the engines end here, and its end finds them ended.
    SimpleAudio::SimpleAudioEngine::end();
    mica::experimental::AudioEngine::end();
    return result;
}
