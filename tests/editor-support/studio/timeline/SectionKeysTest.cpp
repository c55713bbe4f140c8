// A character's editor timeline in sections, played as games play it: sections mashed while they
// play, restarted from their own keys' handlers, entered from another section by the game, by the
// last-frame callback or by a key's handler, at the host's frame times. An event key fires only
// when a play passes it inside the section played; every frame shows the values in force there.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/frame/Scheduler.h"
#include "editor-support/studio/timeline/ActionTimeline.h"
#include "editor-support/studio/timeline/ActionTimelineData.h"
#include "editor-support/studio/timeline/Frame.h"
#include "editor-support/studio/timeline/PositionKeys.h"
#include "editor-support/studio/timeline/Timeline.h"
#include "renderer/Texture2D.h"
#include "renderer/gl/ViewFixture.h"
#include "scene/Sprite.h"
#include "scene/SpriteFrame.h"
#include "scene/SpriteFrameCache.h"

namespace studio::timeline {
namespace {

using mica::Color3B;

// Idle 0..29 (blink 10, ready 25), beat 30..59 (beat1 38, beat2 50), walk 60..89 (stepL 66,
// stepR 80), attack 90..119 (swing 100, recover 112). No section starts on a key: each one's first
// frame lies in the span of the section before's last key, for the events and for the values.
struct Section {
    int start;
    int end;
};
constexpr Section kIdle{0, 29};
constexpr Section kBeat{30, 59};
constexpr Section kWalk{60, 89};
constexpr Section kAttack{90, 119};
constexpr Section kSwing{100, 119}; // the attack's swing alone, which starts on its key
constexpr int kLastFrame = 119;

struct Cue {
    unsigned int frame;
    const char* name;
};
constexpr Cue kCues[] = {{10, "blink"},  {25, "ready"}, {38, "beat1"},  {50, "beat2"},
                         {66, "stepL"}, {80, "stepR"}, {100, "swing"}, {112, "recover"}};

// The values keyed on the body, each in force from its key on (none tweened but the x ramp).
const std::vector<std::pair<unsigned int, bool>> kVisible = {{0, true}, {27, false}, {33, true}, {85, false}, {93, true}};
const std::vector<std::pair<unsigned int, Color3B>> kColor = {
    {0, Color3B::RED}, {45, Color3B::GREEN}, {78, Color3B::BLUE}, {105, Color3B::WHITE}};
const std::vector<std::pair<unsigned int, std::string>> kTexture = {{0, "a.png"}, {52, "b.png"}, {84, "c.png"}};

template <typename T>
const T& inForce(const std::vector<std::pair<unsigned int, T>>& keys, int frame)
{
    const T* value = &keys.front().second;
    for (const auto& [at, v] : keys)
        if (static_cast<int>(at) <= frame)
            value = &v;
    return *value;
}

/// Where a texture name's sprite frame lies in the sheet.
float sheetX(const std::string& texture) { return texture == "a.png" ? 0.0f : texture == "b.png" ? 4.0f : 8.0f; }

float hostDelta(long long nanoseconds)
{
    return std::chrono::duration<float>(std::chrono::nanoseconds(nanoseconds)).count();
}

struct Clock {
    const char* name;
    long long nanoseconds;
    bool uneven;
};
const Clock kClocks[] = {{"60 Hz", 16'666'666, false}, {"30 Hz", 33'333'333, false}, {"uneven", 16'666'666, true}};

class SectionKeysTest : public mica::test::ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        sheet = new mica::Texture2D();
        for (const auto& [at, name] : kTexture)
            mica::SpriteFrameCache::getInstance()->addSpriteFrame(
                mica::SpriteFrame::createWithTexture(sheet, mica::Rect(sheetX(name), 0, 4, 4)), name);
    }
    void TearDown() override
    {
        if (action != nullptr)
            action->release();
        for (const auto& [at, name] : kTexture)
            mica::SpriteFrameCache::getInstance()->removeSpriteFrameByName(name);
        sheet->release();
        ViewFixture::TearDown();
    }

    template <typename Make>
    static Timeline* keys(int tag, const std::vector<unsigned int>& frames, Make make)
    {
        Timeline* timeline = Timeline::create();
        timeline->setActionTag(tag);
        for (unsigned int i = 0; i < frames.size(); ++i) {
            Frame* frame = make(i);
            frame->setFrameIndex(frames[i]);
            frame->setTween(false);
            timeline->addFrame(frame);
        }
        return timeline;
    }

    template <typename T>
    static std::vector<unsigned int> framesOf(const std::vector<std::pair<unsigned int, T>>& list)
    {
        std::vector<unsigned int> frames;
        for (const auto& entry : list)
            frames.push_back(entry.first);
        return frames;
    }

    /// A fresh character in the running scene, its timeline run on it by the action manager.
    void buildCharacter()
    {
        if (action != nullptr)
            action->release();
        scene->removeAllChildren();
        mica::Node* root = mica::Node::create();
        scene->addChild(root);
        body = mica::Sprite::create();
        body->setUserObject(ActionTimelineData::create(1));
        root->addChild(body);
        mica::Node* cues = mica::Node::create();
        cues->setUserObject(ActionTimelineData::create(2));
        root->addChild(cues);

        action = ActionTimeline::create();
        action->retain();
        action->setDuration(kLastFrame);
        Timeline* ramp = test::positionKeys({{0u, 0.0f}, {unsigned(kLastFrame), float(kLastFrame)}});
        ramp->setActionTag(1);
        action->addTimeline(ramp);
        action->addTimeline(keys(1, framesOf(kVisible), [](unsigned int i) {
            VisibleFrame* f = VisibleFrame::create();
            f->setVisible(kVisible[i].second);
            return f;
        }));
        action->addTimeline(keys(1, framesOf(kColor), [](unsigned int i) {
            ColorFrame* f = ColorFrame::create();
            f->setColor(kColor[i].second);
            return f;
        }));
        action->addTimeline(keys(1, framesOf(kTexture), [](unsigned int i) {
            TextureFrame* f = TextureFrame::create();
            f->setTextureName(kTexture[i].second);
            return f;
        }));
        std::vector<unsigned int> cueFrames;
        for (const Cue& cue : kCues)
            cueFrames.push_back(cue.frame);
        action->addTimeline(keys(2, cueFrames, [](unsigned int i) {
            EventFrame* f = EventFrame::create();
            f->setEvent(kCues[i].name);
            return f;
        }));
        root->runAction(action);
    }

    /// What the body shows against the values in force at the frame shown, or "".
    std::string wrongLook() const
    {
        const int f = action->getCurrentFrame();
        std::string wrong;
        if (std::fabs(body->getPositionX() - static_cast<float>(f)) > 1e-3f)
            wrong += " x " + std::to_string(body->getPositionX());
        if (body->isVisible() != inForce(kVisible, f))
            wrong += " visibility";
        if (body->getColor() != inForce(kColor, f))
            wrong += " colour";
        if (body->getTextureRect().origin.x != sheetX(inForce(kTexture, f)))
            wrong += " texture";
        return wrong.empty() ? "" : "frame " + std::to_string(f) + ":" + wrong;
    }

    mica::Texture2D* sheet{nullptr};
    mica::Sprite* body{nullptr};
    ActionTimeline* action{nullptr};
};

/// A play as the game runs it, and what the rule says it fires: each pass over a section (every
/// play, every lap) fires the keys from its start frame up to the frame it reached.
struct Game {
    struct Pass {
        Section section;
        int reached;
    };
    ActionTimeline* action{nullptr};
    std::vector<Pass> passes;
    bool loop{false};
    int plays{0};
    std::map<std::string, int> fired;
    std::string fault;
    unsigned int seed{12345};

    int random(int below)
    {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<unsigned int>(below));
    }

    void play(Section section, bool looped)
    {
        ++plays;
        loop = looped;
        passes.push_back({section, section.start});
        action->gotoFrameAndPlay(section.start, section.end, looped);
    }

    void reach(int frame)
    {
        if (!passes.empty())
            passes.back().reached = std::max(passes.back().reached, frame);
    }

    std::map<std::string, int> expected() const
    {
        std::map<std::string, int> counts;
        for (const Pass& pass : passes)
            for (const Cue& cue : kCues)
                if (static_cast<int>(cue.frame) >= pass.section.start &&
                    static_cast<int>(cue.frame) <= std::min(pass.section.end, pass.reached))
                    ++counts[cue.name];
        return counts;
    }
};

std::string describe(const std::map<std::string, int>& counts)
{
    std::string text;
    for (const Cue& cue : kCues)
        if (auto it = counts.find(cue.name); it != counts.end() && it->second > 0)
            text += std::string(cue.name) + " " + std::to_string(it->second) + " ";
    return text;
}

struct Case {
    const char* name;
    // The key in force at the section's first frame, which must never fire, if there is one.
    const char* silent;
    // A key of the section's own, which fires.
    const char* own;
    // How many times the game plays the section (the presses, restarts or starts), ten times the
    // count a player makes in a session.
    int plays;
    std::function<void(Game&)> begin;
    std::function<void(Game&, int step)> betweenFrames; // the game's own calls, before each frame
    std::function<void(Game&, const std::string& event)> onEvent;
    std::function<void(Game&)> onLast;
};

/// The game pressing a button for `section` every `frames` frames, while it plays or not.
std::function<void(Game&, int)> mashed(Section section, int frames)
{
    return [section, frames](Game& r, int step) {
        if (step % frames == 0)
            r.play(section, false);
    };
}

// Each case played by the engine at 60 Hz, 30 Hz and uneven frame times: every key fired lies in
// the section played and the counts are the rule's; the body shows the values in force on every
// frame; the key in force at the section's first frame never fires.
TEST_F(SectionKeysTest, KeysFireOnlyInTheSectionPlayed)
{
    const Case cases[] = {
        {"an attack mashed every 12 frames, from idle", "stepR", "swing", 500,
         [](Game& r) { r.play(kIdle, true); }, mashed(kAttack, 12), nullptr, nullptr},
        {"a beat loop restarted from its own last key's handler", "ready", "beat1", 260,
         [](Game& r) { r.play(kBeat, true); }, nullptr,
         [](Game& r, const std::string& event) {
             if (event == "beat2")
                 r.play(kBeat, true);
         },
         nullptr},
        {"a walk started from idle by the game, and idle again", "beat2", "stepL", 2620,
         [](Game& r) { r.play(kIdle, true); },
         [](Game& r, int) {
             // Now and then, as a stick is pushed and let go.
             if (r.random(20) != 0)
                 return;
             const bool walking = r.action->getStartFrame() == kWalk.start;
             r.play(walking ? kIdle : kWalk, true);
         },
         nullptr, nullptr},
        {"a walk started from idle's last-frame callback, once", "beat2", "stepR", 500,
         [](Game& r) { r.play(kIdle, false); }, nullptr, nullptr,
         [](Game& r) { r.play(r.action->getStartFrame() == kIdle.start ? kWalk : kIdle, false); }},
        {"a state machine in the keys' handlers and the last-frame callback", nullptr, "stepL", 1000,
         [](Game& r) { r.play(kAttack, false); }, nullptr,
         [](Game& r, const std::string& event) {
             // A swing that lands starts the walk; a step may be cut short by an attack.
             if (event == "swing" && r.random(3) != 0)
                 r.play(kWalk, true);
             else if (event == "stepL" && r.random(2) == 0)
                 r.play(kAttack, false);
         },
         [](Game& r) {
             const Section next[] = {kIdle, kBeat, kWalk, kAttack, kSwing};
             r.play(next[r.random(5)], false);
         }},
        // The key on a section's start frame is the section's own: it fires at every press.
        {"a swing that starts on its key, mashed every 7 frames", "stepR", "swing", 500,
         [](Game& r) { r.play(kSwing, false); }, mashed(kSwing, 7), nullptr, nullptr},
    };
    for (const Case& c : cases) {
        for (const Clock& clock : kClocks) {
            SCOPED_TRACE(std::string(c.name) + ", " + clock.name);
            buildCharacter();
            Game r;
            r.action = action;
            action->setFrameEventCallFunc([&r, &c](Frame* frame) {
                ActionTimeline* a = r.action;
                const int key = static_cast<int>(frame->getFrameIndex());
                const std::string event = static_cast<EventFrame*>(frame)->getEvent();
                ++r.fired[event];
                if (r.fault.empty() && (key < a->getStartFrame() || key > a->getEndFrame()))
                    r.fault = event + " fired in " + std::to_string(a->getStartFrame()) + ".." +
                        std::to_string(a->getEndFrame());
                r.reach(key);
                if (c.onEvent)
                    c.onEvent(r, event);
            });
            action->setLastFrameCallFunc([&r, &c] {
                ActionTimeline* a = r.action;
                r.reach(a->getCurrentFrame());
                const int plays = r.plays;
                if (c.onLast)
                    c.onLast(r);
                // The engine's own lap is a new pass too.
                if (r.plays == plays && r.loop)
                    r.passes.push_back({{a->getStartFrame(), a->getEndFrame()}, a->getStartFrame()});
            });
            c.begin(r);
            mica::Scheduler* scheduler = director->getScheduler();
            const int stepLimit = c.plays * 200;
            int step = 0;
            for (; step < stepLimit && r.plays < c.plays && r.fault.empty(); ++step) {
                if (c.betweenFrames)
                    c.betweenFrames(r, step + 1);
                long long ns = clock.nanoseconds;
                if (clock.uneven)
                    ns = ns * (500 + r.random(1001)) / 1000 + (r.random(50) == 0 ? 100'000'000 : 0);
                scheduler->update(hostDelta(ns));
                r.reach(action->getCurrentFrame());
                if (const std::string wrong = wrongLook(); !wrong.empty() && r.fault.empty())
                    r.fault = "step " + std::to_string(step) + " shows " + wrong;
            }
            EXPECT_EQ(r.fault, "");
            EXPECT_GE(r.plays, c.plays) << "after " << step << " frames";
            if (c.silent != nullptr)
                EXPECT_EQ(r.fired[c.silent], 0) << c.silent;
            EXPECT_GT(r.fired[c.own], 0) << c.own;
            EXPECT_EQ(describe(r.fired), describe(r.expected()));
        }
    }
}

// A hit-stop: the swing's handler (or the game on the next frame) holds the attack on the frame
// shown and lets it go some frames later, by each road a game resumes with. The swing fires once
// per press and the attack plays on to its end: a resume from the held frame is no new pass.
TEST_F(SectionKeysTest, AHitStopFiresItsKeyOnceWhateverResumesIt)
{
    struct Road {
        const char* name;
        bool fromHandler;
        void (*hold)(ActionTimeline* a);
        void (*letGo)(ActionTimeline* a, int held);
    };
    const Road roads[] = {
        {"pause, resume", true, [](ActionTimeline* a) { a->pause(); }, [](ActionTimeline* a, int) { a->resume(); }},
        {"paused on its frame, played from it", true,
         [](ActionTimeline* a) { a->gotoFrameAndPause(a->getCurrentFrame()); },
         [](ActionTimeline* a, int held) { a->gotoFrameAndPlay(kAttack.start, kAttack.end, held, false); }},
        {"pause, played from its frame", true, [](ActionTimeline* a) { a->pause(); },
         [](ActionTimeline* a, int held) { a->gotoFrameAndPlay(kAttack.start, kAttack.end, held, false); }},
        {"paused on its frame, played on to the end", true,
         [](ActionTimeline* a) { a->gotoFrameAndPause(a->getCurrentFrame()); },
         [](ActionTimeline* a, int held) { a->gotoFrameAndPlay(held, kAttack.end, false); }},
        {"held by the game a frame later, played from its frame", false,
         [](ActionTimeline* a) { a->gotoFrameAndPause(a->getCurrentFrame()); },
         [](ActionTimeline* a, int held) { a->gotoFrameAndPlay(kAttack.start, kAttack.end, held, false); }},
    };
    constexpr int kPresses = 100;
    constexpr int kStopFrames = 6;
    for (const Road& road : roads) {
        for (const Clock& clock : kClocks) {
            SCOPED_TRACE(std::string(road.name) + ", " + clock.name);
            buildCharacter();
            std::map<std::string, int> fired;
            int presses = 0;
            int stopLeft = 0;
            int held = 0;
            bool holdAsked = false;
            action->setFrameEventCallFunc([&](Frame* frame) {
                const std::string event = static_cast<EventFrame*>(frame)->getEvent();
                ++fired[event];
                if (event != "swing")
                    return;
                if (road.fromHandler) {
                    road.hold(action);
                    held = action->getCurrentFrame();
                    stopLeft = kStopFrames;
                } else {
                    holdAsked = true;
                }
            });
            action->setLastFrameCallFunc([&] {
                if (++presses < kPresses)
                    action->gotoFrameAndPlay(kAttack.start, kAttack.end, false);
            });
            action->gotoFrameAndPlay(kAttack.start, kAttack.end, false);
            unsigned int seed = 99;
            for (int step = 0; step < kPresses * 200 && presses < kPresses; ++step) {
                if (holdAsked) {
                    holdAsked = false;
                    road.hold(action);
                    held = action->getCurrentFrame();
                    stopLeft = kStopFrames;
                } else if (stopLeft > 0 && --stopLeft == 0) {
                    road.letGo(action, held);
                }
                long long ns = clock.nanoseconds;
                if (clock.uneven) {
                    seed = seed * 1103515245u + 12345u;
                    ns = ns * (500 + static_cast<int>((seed >> 8) % 1001u)) / 1000;
                }
                director->getScheduler()->update(hostDelta(ns));
            }
            EXPECT_EQ(presses, kPresses);
            EXPECT_EQ(fired["swing"], kPresses);
            EXPECT_EQ(fired["recover"], kPresses);
        }
    }
}

} // namespace
} // namespace studio::timeline
