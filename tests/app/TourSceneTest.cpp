// Each scene of the demo's tour run by the game program itself (--scene NAME), headless for 120
// frames of 1/60 s: the run goes through without an error line, the scene reports what it did, and
// its last frame is the golden one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DemoGame.h"
#include "ProgramRun.h"
#include "platform/linux/PngWriter.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

namespace mica {
namespace {

namespace fs = std::filesystem;

struct TourScene {
    const char* name;
    const char* report; ///< a line (or its start) the scene logs
    const char* golden{nullptr}; ///< when not "app/goldens/tour_<name>.png"
};

// The HTTP scene asks a port where nothing listens (port 1): its golden is the skipped request.
constexpr const char* kNoServer = "http://127.0.0.1:1/hello.txt";

const TourScene kScenes[] = {
    {"title", "mica demo: frame 30, 3 nodes running 6 actions", "app/goldens/demo_title_frame120.png"},
    {"second", "mica demo: Lua 5.1 is running main.lua"},
    {"widgets", "mica demo: widgets: slider at 60 %, edit box says 'mica', 12 rows listed"},
    {"screen", "mica demo: screen: mcui.Layout, timeline of 50 frames at frame 9, nested ball at 80 64, events start bounce turn start"},
    {"armature", "mica demo: armature: 6 bones, playing 'walk'"},
    {"skeleton", "mica demo: skeleton: 3 hoppers, time scales 0.80 1.00 1.25"},
    {"model", "mica demo: model: 1 meshes, 7 bones, a billboard over the head: true"},
    {"particles", "mica demo: particles: "},
    {"physics", "mica demo: physics: 14 crates dropped, "},
    {"http", "mica demo: http: no server answered at http://127.0.0.1:1/hello.txt, request skipped"},
};

class TourSceneTest : public testing::TestWithParam<TourScene> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.valid());
        test::copyDemoGame(resources());
    }

    fs::path resources() const { return dir.path() / "game"; }

    void setServerAddress(const std::string& url) const
    {
        std::ofstream(resources() / "res" / "tour" / "server.txt") << url << "\n";
    }

    /// The game on this test's copy of the demo, with one scene for `frames` frames; the OpenAL
    /// null device stands in for a sound card, so that contact sounds play on any machine.
    test::ProgramRun runScene(const std::string& scene, int frames, const fs::path& capture) const
    {
        return test::runProgram({MICA_GAME_PATH, "--resources", resources().string(), "--writable",
                                 (dir.path() / "writable").string(), "--headless", "--scene", scene, "--frames",
                                 std::to_string(frames), "--capture", capture.string()},
                                dir.path(), {"ALSOFT_DRIVERS=null"});
    }

    static void expectNoErrorLine(const std::string& output)
    {
        std::stringstream lines(output);
        for (std::string line; std::getline(lines, line);)
            for (const char* complaint : {"error", "Error", "ERROR", "cannot", "invalid", "wrong number"})
                EXPECT_EQ(line.find(complaint), std::string::npos) << line;
    }

    test::TempDir dir{"mica-tour"};
};

TEST_P(TourSceneTest, RunsWithoutAnErrorAndDrawsItsGolden)
{
    const TourScene& scene = GetParam();
    setServerAddress(kNoServer);
    const fs::path png = dir.path() / "frame.png";
    const test::ProgramRun run = runScene(scene.name, 120, png);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find(scene.report), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("last frame written"), std::string::npos) << run.output;
    expectNoErrorLine(run.output);

    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(PngWriter::readRGBA(png.string(), width, height, pixels));
    const std::string golden = scene.golden ? scene.golden : "app/goldens/tour_" + std::string(scene.name) + ".png";
    EXPECT_TRUE(test::matchesGolden(golden, width / 2, height / 2,
                                    test::halfSize(pixels, width, height), test::kDemoTolerance));
}

INSTANTIATE_TEST_SUITE_P(Scenes, TourSceneTest, testing::ValuesIn(kScenes),
                         [](const testing::TestParamInfo<TourScene>& info) { return std::string(info.param.name); });

// The label shows what a local server answered; an unknown scene name fails the start.
TEST(TourServerTest, TheHttpSceneShowsTheAnswerOfALocalServer)
{
    test::TempDir dir{"mica-tour-http"};
    ASSERT_TRUE(dir.valid());
    const fs::path resources = dir.path() / "game";
    test::copyDemoGame(resources);
    test::TestHttpServer server;
    server.route("/hello.txt", test::HttpRoute{200, {}, "Hello from the test server\n"});
    std::ofstream(resources / "res" / "tour" / "server.txt") << server.url("/hello.txt") << "\n";

    // More frames than the golden runs: the answer comes on the network's own time.
    const test::ProgramRun run =
        test::runProgram({MICA_GAME_PATH, "--resources", resources.string(), "--writable",
                          (dir.path() / "writable").string(), "--scene", "http", "--frames", "300"},
                         dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("mica demo: http: " + server.url("/hello.txt") +
                              " answered 200: Hello from the test server"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(server.requests().size(), 1u);

    const test::ProgramRun unknown = test::runProgram(
        {MICA_GAME_PATH, "--resources", resources.string(), "--writable", (dir.path() / "writable").string(),
         "--scene", "nowhere", "--frames", "1"},
        dir.path());
    EXPECT_EQ(unknown.exitCode, 1) << unknown.output;
    EXPECT_NE(unknown.output.find("there is no scene 'nowhere' (the scenes: title, second, widgets"),
              std::string::npos)
        << unknown.output;
}

} // namespace
} // namespace mica
