#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "widgets/VideoDecoder.h"
#include "widgets/VideoSound.h"
#include "widgets/Widget.h"

namespace mica {
class Sprite;
class Texture2D;
}

namespace mica::experimental::ui {

class VideoPlayer;

/**
 * @brief The player behind a VideoPlayer: decodes its source with the video decoder and shows the
 * frame due at the playback clock in a sprite, child of the widget, that fills the widget's
 * rectangle (or the window in full-screen mode), stretched or letterboxed. A sound track plays on
 * the engine's audio device and the clock is the time of the sound being played; without one (or
 * without a device anyone hears, until the first sound of a track that starts well after the
 * picture, or once it has played out) the clock advances with the widget's update while playing.
 * A URL is opened and read by workers: the frame update never waits on the network.
 */
class VideoView {
public:
    enum class State { STOPPED = 0, PLAYING = 1, PAUSED = 2 };

    static constexpr int kDefaultOpenTimeoutMs = 15000;
    static constexpr const char* kOpenTimeoutSetting = "video.open_timeout_ms";

    explicit VideoView(VideoPlayer* player) : m_player(player) {}
    ~VideoView();
    VideoView(const VideoView&) = delete;
    VideoView& operator=(const VideoView&) = delete;

    /// Replaces the source (kind 1 a URL, else a file name); false when it cannot be opened. A URL
    /// opens on a worker thread: advance() reports ERROR when that fails or outlasts the setting.
    bool setURL(int kind, const std::string& source);
    /// A URL is still being opened.
    bool isOpening() const { return m_openPending; }
    bool hasPlayer() const { return m_decoder.isOpen(); }
    /// The source's sound track is played (and keeps the time).
    bool hasSound() const { return m_sound != nullptr; }
    /// The last source set could not be opened, or its decoding failed.
    bool hasFailed() const { return m_failed; }
    State getState() const { return m_state; }
    /// Seconds of the video shown now.
    double getPlaybackTime() const { return m_clock; }
    /// Time of the frame shown (-1 without one).
    double getShownFrameTime() const { return m_shownTime; }
    /// The next frame has not come from the network yet: the picture holds the time.
    bool isBuffering() const { return m_starved; }

    void play();
    void pause();
    void resume();
    void stop();
    void seekTo(float seconds);
    void setVisible(bool visible);
    void setFullScreenEnabled(bool enabled);
    bool isFullScreenEnabled() const { return m_fullScreen; }
    void setKeepRatioEnabled(bool enabled);
    bool isKeepRatioEnabled() const { return m_keepRatio; }
    /// The widget's rectangle on screen in view points, top-left origin.
    void setFrame(int left, int top, int width, int height);
    int left() const { return m_left; }
    int top() const { return m_top; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    /// Moves the clock on by `dt` while playing and shows the frame due; the end reports COMPLETED.
    void advance(float dt);
    /// Places the sprite over the widget's rectangle or the window.
    void layout();
    Sprite* getSprite() const { return m_sprite; }

private:
    struct Opening;

    void closePlayer();
    /// Plays the opened source's sound track when it has one and a device is heard.
    void openSound();
    /// Starts the sound with the picture (refilled first).
    void playSound();
    /// Takes the worker's container once it is ready; false when the open failed or timed out.
    bool pollOpening();
    void setState(State state);
    /// Decodes up to the clock and shows the last frame due; false when the decoder failed.
    bool showFrameAt(double seconds);
    void upload();
    void rewind();

    VideoPlayer* m_player{nullptr};
    // Shared with the worker opening a URL; kept while the decoder reads through its interrupt check.
    std::shared_ptr<Opening> m_opening;
    bool m_openPending{false};
    bool m_playWhenOpen{false};
    VideoDecoder m_decoder;
    std::unique_ptr<VideoSound> m_sound;
    State m_state{State::STOPPED};
    double m_clock{0};
    double m_shownTime{-1};
    // A decoded frame not yet due.
    std::vector<uint8_t> m_pending;
    double m_pendingTime{0};
    bool m_hasPending{false};
    bool m_ended{false};
    bool m_failed{false};
    bool m_starved{false};
    std::vector<uint8_t> m_shown;
    Texture2D* m_texture{nullptr};
    Sprite* m_sprite{nullptr};
    bool m_visible{true};
    bool m_fullScreen{false};
    bool m_keepRatio{false};
    int m_left{0};
    int m_top{0};
    int m_width{0};
    int m_height{0};
};

/**
 * @brief A widget that plays a video file or URL, decoded by the engine and drawn in its own
 * rectangle. Events: PLAYING, PAUSED, STOPPED, COMPLETED, and ERROR when the source cannot be
 * opened or decoded (nothing is drawn then).
 *
 * `pause` and `resume` act on the video only, never on the node's scheduled work, actions and
 * event listeners. Leaving the scene pauses the video and, as for every node, the node's own work;
 * entering resumes both.
 */
class VideoPlayer : public mica::ui::Widget {
public:
    enum class EventType { PLAYING = 0, PAUSED = 1, STOPPED = 2, COMPLETED = 3, ERROR = 4 };
    using ccVideoPlayerCallback = std::function<void(Ref*, EventType)>;

    static VideoPlayer* create();
    ~VideoPlayer() override;

    bool init() override;

    virtual void setFileName(const std::string& videoPath);
    virtual const std::string& getFileName() const { return m_videoURL; }
    virtual void setURL(const std::string& videoURL);
    virtual const std::string& getURL() const { return m_videoURL; }
    virtual void play();
    virtual void stop();
    virtual void seekTo(float sec);
    virtual bool isPlaying() const { return m_isPlaying; }
    virtual void setKeepAspectRatioEnabled(bool enable);
    virtual bool isKeepAspectRatioEnabled() const { return m_keepAspectRatioEnabled; }
    virtual void setFullScreenEnabled(bool enabled);
    virtual bool isFullScreenEnabled() const;
    virtual void addEventListener(const ccVideoPlayerCallback& callback) { m_eventCallback = callback; }
    virtual void onPlayEvent(int event);

    void setVisible(bool visible) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    using Widget::draw;
    /// Pauses the video; the node's timers, actions and listeners run on.
    void pause() override;
    /// Resumes a paused video.
    void resume() override;
    void update(float dt) override;
    void onEnter() override;
    void onExit() override;

    std::string getDescription() const override { return "VideoPlayer"; }
    VideoView* getVideoView() const { return m_videoView.get(); }

protected:
    VideoPlayer();

    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    enum class Source { FILENAME = 0, URL = 1 };

    bool m_isPlaying{false};
    bool m_fullScreenDirty{false};
    bool m_fullScreenEnabled{false};
    bool m_keepAspectRatioEnabled{false};
    std::string m_videoURL;
    Source m_videoSource{Source::FILENAME};
    int m_videoPlayerIndex{-1};
    ccVideoPlayerCallback m_eventCallback;
    std::unique_ptr<VideoView> m_videoView;
};

} // namespace mica::experimental::ui
