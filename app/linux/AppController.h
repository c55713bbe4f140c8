#pragma once

#include <memory>
#include <string>

#include "linux/HostOptions.h"
#include "linux/RootViewController.h"
#include "platform/linux/ApplicationLifecycle.h"
#include "platform/linux/HeadlessGLContext.h"
#include "platform/linux/HostView.h"
#include "platform/linux/HostWindow.h"
#include "sdk/MessagingService.h"

namespace mica {

class GLViewImpl;

/**
 * @brief The Linux host's application controller: launches the game the way the platform's
 * application delegate does (GL context attributes, the view, the GL view, the Director, the
 * messaging service, `Application::run`), maps the platform's life-cycle calls onto the engine and
 * runs the frame loop for the host options' number of frames, showing each presented frame in a
 * window when there is one and writing the last one to PNG when asked.
 *
 * It attaches itself and its view to the injection API while it lives.
 */
class AppController : public ApplicationLifecycle, public sdk::MessagingDelegate {
public:
    explicit AppController(const HostOptions& options);
    ~AppController() override;
    AppController(const AppController&) = delete;
    AppController& operator=(const AppController&) = delete;

    /// The launch sequence; false (with a log line) when the GL context cannot be made.
    bool didFinishLaunching();
    /// Runs frames until the frame count is reached, the window closes or an exit is asked for
    /// (none at all when the entry script asked), then writes the last presented frame to the
    /// capture path; returns the exit code (1 when no frame could be written there). Without a window the engine's clock is manual meanwhile and each refresh
    /// moves it by 1/60 s, unless a test already drives it.
    int runLoop();
    /// Runs one pass of the host loop: input, accelerometer, overlays, one display refresh, and
    /// the window's copy of a presented frame. False once the window was closed or the view ended.
    bool step();
    /// Whether runLoop wrote the capture file.
    bool isCaptureWritten() const { return m_captureWritten; }
    /**
     * @brief The one ordered end of the game, whatever ended it (the frames ran out, the script
     * ended the Director or called os.exit, a signal, the window closed): the Director's purge
     * (scenes exit, caches and the view go), then the audio engines, then the scripts (what they
     * retained is given back while the GL context still exists), then the autorelease pools, the
     * engine's worker threads (stopped and joined), the GL view and the window. From its start
     * nothing builds a Director or FileUtils again. Each step runs once, and every step runs even
     * when the game ends inside one (an error that escapes the scripts there comes back here);
     * afterwards the static destructors find everything ended. The host program's end.
     */
    void endGame();
    /// Ends the game (endGame), then the GL context and the display it was made on, with the
    /// threads the GL driver started for it. The host's last step before it returns.
    void endDisplay();

    HostView* getView() const { return m_view.get(); }
    GLViewImpl* getGLView() const { return m_glView; }
    const RootViewController& getRootViewController() const { return m_rootViewController; }
    int getPresentedFrames() const { return m_presentedFrames; }
    /// The frames the run stops after (0: until the window closes), as the launch settled it: a
    /// window asked for without a display runs as a headless run does.
    int frameCount() const { return m_options.frameCount(); }
    /// Whether the launch opened a window.
    bool hasWindow() const { return m_hasWindow; }
    /// Whether the player asked to close that window.
    bool wasWindowClosed() const { return m_windowClosed; }
    /// Whether the Director ever had a running scene: a game that never calls runWithScene
    /// draws nothing at all.
    bool hasRunAScene() const { return m_sceneRan; }
    /// Script calls that ended in an error so far, those of the ordered end (the scenes' exit
    /// handlers) included; after the end, as many as there were when the scripts closed.
    int getScriptErrorCount() const;

    void applicationWillResignActive() override;
    void applicationDidBecomeActive() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    void applicationWillTerminate() override;
    void applicationDidReceiveMemoryWarning() override;
    bool handleOpenURL(const std::string& url) override;

    void onReq(const sdk::MessagingRequest& request) override;
    void onResp(const sdk::MessagingResponse& response) override;

    /// Shares a web-page message with the text to the messaging service's timeline; without the
    /// messaging app (or with one too old) the player sees an alert instead.
    static void send2Timeline(const std::string& text);
    /// What the messaging app answered to a share: success raises "SHARE_SUCCESS", a cancel
    /// shows a toast, a failure an alert.
    static void handleShareResponse(const sdk::MessagingResponse& response);

private:
    void presentFrame();
    bool writeCapture();
    /// One step of endGame, in order: input, the saved values, the Director's purge, sound, the
    /// saved values again, scripts, pools, workers, the view and the window.
    void runEndStep(int step);
    /// Ends the Director, whichever view it draws with, while this controller's context lives.
    void endDirector();
    static constexpr int kEndSteps = 9;
    /// The step that closes the scripts.
    static constexpr int kCloseScriptsStep = 5;

    HostOptions m_options;
    RootViewController m_rootViewController;
    std::unique_ptr<HostView> m_view;
    HeadlessGLContext m_context;
    GLViewImpl* m_glView{nullptr};
    HostWindow m_window;
    int m_presentedFrames{0};
    bool m_sceneRan{false};
    bool m_windowClosed{false};
    bool m_captureWritten{false};
    bool m_captureTried{false};
    /// The next step of endGame to run.
    int m_endStep{0};
    bool m_hasWindow{false};
    int m_scriptErrorsAtClose{0};
    /// What named the writable folder, for the start's line.
    std::string m_savesNote;
};

} // namespace mica
