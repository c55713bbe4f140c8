/*
 * Plays a video inside a widget by decoding frames up to a playback clock and copying the newest
 * one due into a sprite's texture. The widget forwards its calls to a view, and its per-frame
 * update drives the view: it collects a network open, takes the time from the sound or from the
 * frame delta, decodes, uploads and detects the end. State changes come back as events on the
 * widget, which passes them to the listener. A source must be open before playback calls act on
 * it, though a play asked for during a network open is remembered.
 */
#include "widgets/VideoPlayer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <limits>
#include <mutex>
#include <new>

#include "core/base/Clock.h"
#include "core/base/Log.h"
#include "core/base/Settings.h"
#include "core/base/WorkerThreads.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "renderer/Texture2D.h"
#include "scene/Sprite.h"

namespace mica::experimental::ui {

namespace {

/// Frames decoded in one step at most, so that a long jump of the clock cannot stall a frame.
constexpr int kMaxFramesPerStep = 600;
constexpr int64_t kNever = VideoDecoder::kNever;

int64_t nowMs()
{
    // The engine's clock, so that a test moving time by hand moves the network deadlines too.
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

bool isNetworkURL(const std::string& source)
{
    // Without a colon find() returns npos, and the limit of 8 keeps the copy short. It is longer
    // than "https", so a longer scheme cut at 8 characters cannot match by accident.
    std::string scheme = source.substr(0, std::min<size_t>(source.find(':'), 8));
    // tolower() is undefined for negative values, so each character goes through unsigned char
    // first.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return source.find(':') != std::string::npos && (scheme == "http" || scheme == "https");
}

} // namespace

/// What the worker opening a URL and the view share: the view may go away or move on while the
/// worker waits on the network, so neither holds the other. The interrupt stays with the container
/// (the decoder's reading worker uses it too).
struct VideoView::Opening {
    VideoDecoder::Interrupt interrupt;
    std::mutex mutex;
    bool done{false};
    AVFormatContext* format{nullptr}; // owned until the view takes it

    // Runs when the last of the view, the worker and the decoder lets go. A container delivered
    // after the view moved on is still here and is closed; one the view took has left a null
    // pointer behind.
    ~Opening() { VideoDecoder::closeContainer(format); }
};

// ---- VideoView ----

VideoView::~VideoView()
{
    closePlayer();
    if (m_texture)
        m_texture->release();
    if (m_sprite)
        m_sprite->release();
}

// Returns the view to having no source, without reporting an event. Texture and sprite stay for
// the next source, the sprite only hidden. It also clears m_failed, so code that reports a failure
// sets that flag after this call.
void VideoView::closePlayer()
{
    m_sound.reset();
    m_decoder.close();
    if (m_opening) {
        // The worker holds its own reference, so dropping ours would not end its wait; the flag is
        // what tells it that nobody wants the result.
        m_opening->interrupt.cancelled = true;
        m_opening.reset();
    }
    m_openPending = false;
    m_playWhenOpen = false;
    m_state = State::STOPPED;
    m_clock = 0;
    // A negative time means no frame is shown: showFrameAt() then accepts the first frame at any
    // time, and setVisible() keeps the sprite hidden.
    m_shownTime = -1;
    m_hasPending = false;
    m_ended = false;
    m_failed = false;
    m_starved = false;
    m_shown.clear();
    m_pending.clear();
    if (m_sprite)
        m_sprite->setVisible(false);
}

// For a file, true means that the first frame has been decoded. For a URL it means only that a
// worker has started, and the outcome arrives through advance().
bool VideoView::setURL(int kind, const std::string& source)
{
    closePlayer();
    const bool isURL = kind == 1;
    if (isURL) {
        if (!isNetworkURL(source)) {
            m_failed = true;
            return false;
        }
        // The network may keep the open waiting for long: a worker does it and advance() collects it.
        const int timeoutMs = std::max(1, Settings::getInstance()->getInt(kOpenTimeoutSetting, kDefaultOpenTimeoutMs));
        auto opening = std::make_shared<Opening>();
        // An absolute time on the engine's clock: with the default of 15000 ms and a clock at
        // 2000, the limit is 17000.
        opening->interrupt.deadlineMs = nowMs() + timeoutMs;
        // The task captures the shared state and a copy of the address, never the view, which may
        // be destroyed while the task runs.
        const bool started = WorkerThreads::start("the opening of a network video", [opening, source] {
            AVFormatContext* format =
                VideoDecoder::openContainer(source, true, &VideoDecoder::Interrupt::check, &opening->interrupt);
            // Both fields change under one lock, so pollOpening() cannot see the open as done
            // before the container is in place.
            const std::lock_guard<std::mutex> lock(opening->mutex);
            opening->format = format;
            opening->done = true;
        });
        if (!started) {
            m_failed = true;
            return false;
        }
        m_opening = std::move(opening);
        m_openPending = true;
        return true;
    }
    const std::string path = isURL ? source : FileUtils::getInstance()->fullPathForFilename(source);
    if (path.empty() || !m_decoder.open(path, isURL)) {
        closePlayer();
        m_failed = true;
        return false;
    }
    openSound();
    // The first frame is shown before playback starts.
    if (!showFrameAt(0)) {
        closePlayer();
        m_failed = true;
        return false;
    }
    return true;
}

// Leaves m_sound null when any step fails, and advance() then counts time from the frame delta.
void VideoView::openSound()
{
    m_sound.reset();
    if (!m_decoder.hasAudioStream())
        return;
    auto sound = std::make_unique<VideoSound>();
    if (!sound->open())
        return;
    // The decoder is given the device's rate, which is known only once the sound has opened.
    if (!m_decoder.openAudio(sound->rate())) {
        log("VideoPlayer: the sound track cannot be decoded, the video plays without it");
        return;
    }
    m_sound = std::move(sound);
}

void VideoView::playSound()
{
    if (m_sound == nullptr)
        return;
    // Filling comes first because play() starts the source only when buffers are queued. If none
    // could be filled yet, play() still marks the sound as playing and a later refill starts it.
    m_sound->refill(m_decoder);
    m_sound->play();
}

// True has two meanings, told apart by m_openPending: still set, the worker is busy; cleared, the
// source is open and its first frame was asked for. On false the caller closes the player.
bool VideoView::pollOpening()
{
    AVFormatContext* format = nullptr;
    bool done = false;
    {
        const std::lock_guard<std::mutex> lock(m_opening->mutex);
        done = m_opening->done;
        format = m_opening->format;
        // Taking the pointer out moves ownership to the view; left in place, the container would
        // be closed a second time by the destructor of Opening.
        m_opening->format = nullptr;
    }
    if (!done) {
        if (nowMs() < m_opening->interrupt.deadlineMs)
            return true;
        log("VideoPlayer: opening the URL took longer than %d ms (setting \"%s\")",
            std::max(1, Settings::getInstance()->getInt(kOpenTimeoutSetting, kDefaultOpenTimeoutMs)), kOpenTimeoutSetting);
        return false;
    }
    if (format == nullptr)
        return false;
    m_openPending = false;
    // The same interrupt goes on to serve the reads, so the limit meant for opening must not cut
    // them off. The pointer handed to startReading() below shares ownership of the whole Opening,
    // which lives as long as the decoder holds it.
    m_opening->interrupt.deadlineMs = kNever;
    if (!m_decoder.open(format))
        return false;
    openSound();
    // From here the worker reads, each read bounded by its own setting; frames never wait on it.
    if (!m_decoder.startReading(std::shared_ptr<VideoDecoder::Interrupt>(m_opening, &m_opening->interrupt))) {
        log("VideoPlayer: no thread to read \"%s\"", m_player->getURL().c_str());
        return false;
    }
    return showFrameAt(0);
}

// Reports a change once; setting the current state again is silent. The new state is stored before
// the listener runs. The listener may release the widget and this view with it, so callers make
// this their last use of the view.
void VideoView::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    switch (state) {
    case State::PAUSED: m_player->onPlayEvent(static_cast<int>(VideoPlayer::EventType::PAUSED)); break;
    case State::STOPPED: m_player->onPlayEvent(static_cast<int>(VideoPlayer::EventType::STOPPED)); break;
    case State::PLAYING: m_player->onPlayEvent(static_cast<int>(VideoPlayer::EventType::PLAYING)); break;
    }
}

void VideoView::rewind()
{
    m_clock = 0;
    if (m_decoder.seek(0)) {
        m_hasPending = false;
        m_ended = false;
        m_shownTime = -1;
        if (m_sound)
            m_sound->reset(0);
        showFrameAt(0);
    }
}

// Starts, continues or restarts. During a network open there is no player yet, so the wish is only
// recorded and advance() acts on it.
void VideoView::play()
{
    if (m_openPending)
        m_playWhenOpen = true;
    if (!hasPlayer())
        return;
    // Ended with no frame waiting is what stop() and a completed playback leave behind. A seek
    // while stopped clears m_ended, so playback then goes on from the sought position.
    if (m_state == State::STOPPED && (m_ended && !m_hasPending))
        rewind();
    if (m_state != State::PLAYING)
        playSound();
    setState(State::PLAYING);
}

void VideoView::pause()
{
    if (hasPlayer() && m_state == State::PLAYING) {
        if (m_sound)
            m_sound->pause();
        setState(State::PAUSED);
    }
}

// Acts only on a paused video, so entering a scene does not start one that was stopped.
void VideoView::resume()
{
    if (hasPlayer() && m_state == State::PAUSED) {
        playSound();
        setState(State::PLAYING);
    }
}

void VideoView::stop()
{
    m_playWhenOpen = false;
    if (!hasPlayer() || m_state == State::STOPPED)
        return;
    // The next play starts from the beginning.
    m_ended = true;
    m_hasPending = false;
    if (m_sound)
        m_sound->reset(m_clock);
    setState(State::STOPPED);
}

// The negated comparison turns away NaN as well as negative times. In any state the picture moves
// at once, not at the next update.
void VideoView::seekTo(float seconds)
{
    if (!hasPlayer() || !(seconds >= 0))
        return;
    if (!m_decoder.seek(seconds))
        return;
    // The waiting frame belongs to the old position and would otherwise be shown at the new one.
    m_hasPending = false;
    m_ended = false;
    // Lets the next frame through whatever its time. After a seek to 5.00 a first frame at 5.02
    // would otherwise be held back, leaving the old picture up.
    m_shownTime = -1;
    m_clock = seconds;
    if (m_sound) {
        // Comes after the decoder's seek, so that the refill reads sound from the new position.
        // The reset also clears the sound's playing mark, which is why it is started again below.
        m_sound->reset(seconds);
        if (m_state == State::PLAYING)
            playSound();
    }
    showFrameAt(seconds);
}

void VideoView::setVisible(bool visible)
{
    m_visible = visible;
    if (m_sprite)
        m_sprite->setVisible(visible && m_shownTime >= 0);
}

void VideoView::setFullScreenEnabled(bool enabled)
{
    m_fullScreen = enabled;
    layout();
}

void VideoView::setKeepRatioEnabled(bool enabled)
{
    m_keepRatio = enabled;
    layout();
}

// Only stores the values for the accessors; layout() places the sprite from the widget's content
// size or the window.
void VideoView::setFrame(int left, int top, int width, int height)
{
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
}

// With frames at 0, 0.04 and 0.08 and the clock at 0.05, the frame at 0.04 replaces the one at 0,
// and 0.08 is decoded but kept pending for a later call. Reaching the end or waiting for data also
// returns true; only a decoding error gives false.
bool VideoView::showFrameAt(double seconds)
{
    bool changed = false;
    m_starved = false;
    for (int step = 0; step < kMaxFramesPerStep; ++step) {
        if (!m_hasPending) {
            if (m_ended)
                break;
            double time = 0;
            const VideoDecoder::Result r = m_decoder.nextFrame(m_pending, time);
            if (r == VideoDecoder::Result::END) {
                m_ended = true;
                break;
            }
            if (r == VideoDecoder::Result::ERROR) {
                m_ended = true;
                return false;
            }
            if (r == VideoDecoder::Result::WAIT) {
                // Neither an end nor an error: advance() sees the mark and holds a clock that runs
                // on the frame delta.
                m_starved = true;
                break;
            }
            m_pendingTime = time;
            m_hasPending = true;
        }
        // The first frame shows whatever its time; later ones when the clock reaches them.
        if (m_shownTime >= 0 && m_pendingTime > seconds + 1e-6)
            break;
        // Swapping hands the old picture's buffer back for the next decode, without copying
        // pixels.
        m_shown.swap(m_pending);
        m_shownTime = m_pendingTime;
        m_hasPending = false;
        changed = true;
    }
    // Frames passed over in the loop never reach the texture; only the last one does.
    if (changed)
        upload();
    return true;
}

// Rewrites the existing texture while the size stays the same and builds a new one otherwise. If
// that fails, the previous texture and sprite are left untouched.
void VideoView::upload()
{
    const int w = m_decoder.width();
    const int h = m_decoder.height();
    if (m_texture == nullptr || m_texture->getPixelsWide() != w || m_texture->getPixelsHigh() != h) {
        auto* texture = new (std::nothrow) Texture2D();
        if (texture == nullptr ||
            !texture->initWithData(m_shown.data(), static_cast<ssize_t>(m_shown.size()),
                                   Texture2D::PixelFormat::RGBA8888, w, h, Size(static_cast<float>(w), static_cast<float>(h)))) {
            delete texture;
            return;
        }
        if (m_texture)
            m_texture->release();
        m_texture = texture;
        if (m_sprite == nullptr) {
            m_sprite = Sprite::createWithTexture(m_texture);
            // The view's own reference, given back in the destructor, keeps the pointer valid even
            // if the widget drops its children.
            m_sprite->retain();
            m_player->addProtectedChild(m_sprite, -1, -1);
        } else {
            m_sprite->setTexture(m_texture);
            m_sprite->setTextureRect(Rect(0, 0, m_texture->getContentSize().width, m_texture->getContentSize().height));
        }
    } else {
        m_texture->updateWithData(m_shown.data(), 0, 0, w, h);
    }
    m_sprite->setVisible(m_visible);
    layout();
}

void VideoView::layout()
{
    if (m_sprite == nullptr || m_texture == nullptr)
        return;
    Rect area(Vec2::ZERO, m_player->getContentSize());
    if (m_fullScreen) {
        // The window, in the widget's own coordinates.
        Director* director = Director::getInstance();
        const Vec2 origin = director->getVisibleOrigin();
        const Size size = director->getVisibleSize();
        const Vec2 bottomLeft = m_player->convertToNodeSpace(origin);
        const Vec2 topRight = m_player->convertToNodeSpace(origin + Vec2(size.width, size.height));
        // Working in node space undoes the widget's own position and scale, so the result is right
        // only for the current transform and draw() asks for it again when that changes.
        area = Rect(bottomLeft.x, bottomLeft.y, topRight.x - bottomLeft.x, topRight.y - bottomLeft.y);
    }
    const Size image = m_texture->getContentSize();
    if (image.width <= 0 || image.height <= 0)
        return;
    // A 1920x1080 picture in a 400x400 widget gives factors of about 0.208 and 0.370. Keeping the
    // ratio uses 0.208 for both: 400x225, centred, with 87.5 free above and below.
    float sx = area.size.width / image.width;
    float sy = area.size.height / image.height;
    if (m_keepRatio)
        sx = sy = std::min(sx, sy);
    m_sprite->setAnchorPoint(Vec2(0.5f, 0.5f));
    m_sprite->setPosition(Vec2(area.getMidX(), area.getMidY()));
    // Frames come top row first, as the sprite draws them.
    m_sprite->setScaleX(sx);
    m_sprite->setScaleY(sy);
}

void VideoView::advance(float dt)
{
    if (m_openPending) {
        if (!pollOpening()) {
            closePlayer();
            m_failed = true;
            m_player->onPlayEvent(static_cast<int>(VideoPlayer::EventType::ERROR));
            return;
        }
        if (m_openPending)
            return;
        if (m_playWhenOpen) {
            m_playWhenOpen = false;
            playSound();
            setState(State::PLAYING);
        }
        // The clock starts with the next update, so the delta of this one is not counted as
        // playback.
        return;
    }
    if (!hasPlayer() || m_state != State::PLAYING)
        return;
    const auto lost = [this] {
        // The decoder is asked before closePlayer() closes it.
        if (m_decoder.readStalled())
            log("VideoPlayer: \"%s\" sent nothing for %d ms, playback ends (setting \"%s\")",
                m_player->getURL().c_str(),
                std::max(1, Settings::getInstance()->getInt(VideoDecoder::kReadTimeoutSetting,
                                                            VideoDecoder::kDefaultReadTimeoutMs)),
                VideoDecoder::kReadTimeoutSetting);
        closePlayer();
        m_failed = true;
        m_player->onPlayEvent(static_cast<int>(VideoPlayer::EventType::ERROR));
    };
    bool soundKeepsTime = false;
    if (m_sound) {
        // Until its first sound has come, the track counts from where the picture is.
        m_sound->follow(m_clock);
        m_sound->refill(m_decoder);
        soundKeepsTime = m_sound->begun() && !m_sound->finished();
    }
    // The picture follows the sound while there is sound to follow, the frames' time before and
    // after it; a picture waiting for the network holds the time.
    if (soundKeepsTime)
        m_clock = m_sound->clock();
    else if (dt > 0 && !m_starved)
        m_clock += dt;
    // A stalled read counts as a loss even when the frames already decoded could still be shown.
    if (!showFrameAt(m_clock) || m_decoder.readStalled()) {
        lost();
        return;
    }
    // The last frame keeps its full duration: one at 9.96 lasting 0.04 completes at 10.00, less a
    // small tolerance for rounding. A sound track that outlasts the picture delays the end.
    if ((m_sound == nullptr || m_sound->finished()) && m_ended && !m_hasPending &&
        m_clock >= m_shownTime + m_decoder.frameDuration() - 1e-6) {
        // Played to the end: the player stops by itself and reports completion alone.
        m_state = State::STOPPED;
        m_player->onPlayEvent(static_cast<int>(VideoPlayer::EventType::COMPLETED));
    }
}

// ---- VideoPlayer ----

VideoPlayer::VideoPlayer() : m_videoView(new VideoView(this)) {}

VideoPlayer::~VideoPlayer()
{
    m_videoView.reset();
    m_eventCallback = nullptr;
}

// Returns an autoreleased widget, which the caller must retain or add to a parent to keep, or null
// when allocation or init() fails.
VideoPlayer* VideoPlayer::create()
{
    auto* player = new (std::nothrow) VideoPlayer();
    if (player && player->init()) {
        player->autorelease();
        return player;
    }
    delete player;
    return nullptr;
}

bool VideoPlayer::init()
{
    if (!Widget::init())
        return false;
    // Without updates advance() would never run, so neither the clock would move nor a network
    // open be collected.
    scheduleUpdate();
    return true;
}

// A failure reaches the listener before this call returns, so a listener added afterwards misses
// it.
void VideoPlayer::setFileName(const std::string& videoPath)
{
    m_videoURL = videoPath;
    m_videoSource = Source::FILENAME;
    if (!m_videoView->setURL(static_cast<int>(m_videoSource), m_videoURL))
        onPlayEvent(static_cast<int>(EventType::ERROR));
}

// Fails at once only for an address that is not http or https, or when no worker starts; later
// failures are reported from update().
void VideoPlayer::setURL(const std::string& videoURL)
{
    m_videoURL = videoURL;
    m_videoSource = Source::URL;
    if (!m_videoView->setURL(static_cast<int>(m_videoSource), m_videoURL))
        onPlayEvent(static_cast<int>(EventType::ERROR));
}

void VideoPlayer::play()
{
    // A source that failed has reported its ERROR already.
    if (!m_videoURL.empty())
        m_videoView->play();
}

void VideoPlayer::stop()
{
    if (!m_videoURL.empty())
        m_videoView->stop();
}

void VideoPlayer::onEnter()
{
    Widget::onEnter(); // resumes the video
    // The node's own work starts and stops with the scene as every node's does (a listener
    // added before entering waits for this); only the calls of a game leave it alone.
    Widget::resume();
    // The widget's exit took the update away; a video that plays on needs it back.
    scheduleUpdate();
}

// The overridden pause() touches only the video, so the base version is called by name to halt the
// node's own work.
void VideoPlayer::onExit()
{
    Widget::onExit(); // pauses the video
    Widget::pause();
}

// Only the video: a "tap to resume" listener, and actions started before, keep running.
void VideoPlayer::pause()
{
    if (!m_videoURL.empty())
        m_videoView->pause();
}

void VideoPlayer::resume()
{
    if (!m_videoURL.empty())
        m_videoView->resume();
}

void VideoPlayer::seekTo(float sec)
{
    if (!m_videoURL.empty())
        m_videoView->seekTo(sec);
}

void VideoPlayer::setVisible(bool visible)
{
    Widget::setVisible(visible);
    if (!m_videoURL.empty())
        m_videoView->setVisible(visible);
}

void VideoPlayer::setKeepAspectRatioEnabled(bool enable)
{
    if (m_keepAspectRatioEnabled != enable) {
        m_keepAspectRatioEnabled = enable;
        m_videoView->setKeepRatioEnabled(enable);
    }
}

void VideoPlayer::setFullScreenEnabled(bool enabled) { m_videoView->setFullScreenEnabled(enabled); }

bool VideoPlayer::isFullScreenEnabled() const { return m_videoView->isFullScreenEnabled(); }

void VideoPlayer::onPlayEvent(int event)
{
    m_isPlaying = event == static_cast<int>(EventType::PLAYING);
    if (m_eventCallback) {
        // The callback may let the widget go.
        retain();
        // A copy, because the listener may install another one and so destroy the function while
        // it runs.
        const ccVideoPlayerCallback callback = m_eventCallback;
        callback(this, static_cast<EventType>(event));
        // Must stay last: it may drop the final reference and delete this widget.
        release();
    }
}

void VideoPlayer::update(float dt)
{
    Widget::update(dt);
    m_videoView->advance(dt);
}

void VideoPlayer::onSizeChanged()
{
    Widget::onSizeChanged();
    m_videoView->layout();
}

void VideoPlayer::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    Widget::draw(renderer, transform, flags);
    // The rectangle is worked out again only when the transform has changed.
    if ((flags & FLAGS_TRANSFORM_DIRTY) == 0)
        return;
    GLView* view = Director::getInstance()->getOpenGLView();
    if (view == nullptr)
        return;
    const Size frameSize = view->getFrameSize();
    const float f = view->getContentScaleFactor();
    const Size windowSize = Director::getInstance()->getWinSize();
    const Vec2 bottomLeft = convertToWorldSpace(Vec2::ZERO);
    const Vec2 topRight = convertToWorldSpace(Vec2(getContentSize().width, getContentSize().height));
    const float scaleX = view->getScaleX();
    const float scaleY = view->getScaleY();
    // World coordinates grow upwards from the bottom, view points downwards from the top. With a
    // 1280x720 frame, a 640x360 window, scale 2 and factor 1, a left edge at 100 gives 640 + (100
    // - 320) * 2 = 200, and a top edge at 260 gives 360 - (260 - 180) * 2 = 200.
    const int left = static_cast<int>((frameSize.width / 2 + (bottomLeft.x - windowSize.width / 2) * scaleX) / f);
    const int top = static_cast<int>((frameSize.height / 2 - (topRight.y - windowSize.height / 2) * scaleY) / f);
    const int width = static_cast<int>((topRight.x - bottomLeft.x) * scaleX / f);
    const int height = static_cast<int>((topRight.y - bottomLeft.y) * scaleY / f);
    m_videoView->setFrame(left, top, width, height);
    // In widget mode the sprite follows as a child; the full-screen area depends on the transform
    // and has to be computed anew.
    if (m_videoView->isFullScreenEnabled())
        m_videoView->layout();
}

mica::ui::Widget* VideoPlayer::createCloneInstance() { return VideoPlayer::create(); }

// A widget of another type changes nothing. The view is not among the copied members: each widget
// keeps the one its constructor made.
void VideoPlayer::copySpecialProperties(Widget* widget)
{
    auto* source = dynamic_cast<VideoPlayer*>(widget);
    if (source == nullptr)
        return;
    m_isPlaying = source->m_isPlaying;
    m_fullScreenDirty = source->m_fullScreenDirty;
    m_fullScreenEnabled = source->m_fullScreenEnabled;
    m_videoURL = source->m_videoURL;
    m_keepAspectRatioEnabled = source->m_keepAspectRatioEnabled;
    m_videoSource = source->m_videoSource;
    m_videoPlayerIndex = source->m_videoPlayerIndex;
    m_eventCallback = source->m_eventCallback;
}

} // namespace mica::experimental::ui
