#pragma once

#include <functional>
#include <string>
#include <vector>

namespace mica {

class Node;
class Renderer;

namespace utils {

/// Every descendant of `node` that `Node::enumerateChildren` reaches with `name`, in visiting order.
std::vector<Node*> findChildren(const Node& node, const std::string& name);

/**
 * @brief Captures the next frame the Director's renderer draws into an image file.
 *
 * The capture runs at the end of the next render, after every other command, and after every
 * camera pass of the running scene (in the Director's render of the frame's last draws); it
 * reads the GL view's whole frame and saves it without alpha: PNG when the name contains ".png", else JPEG.
 * A relative name is taken under the writable path. `afterCaptured`, when given, then receives
 * whether the file was written and its full path. One capture is pending at a time: a second call
 * before the render replaces the first one's callback and name. A call from a capture's own
 * callback captures the frame after.
 */
void captureScreen(const std::function<void(bool succeed, const std::string& outputFile)>& afterCaptured,
                   const std::string& filename);

namespace detail {
/// Called by a scene after its camera passes: a capture that a camera pass reached joins the
/// next render, which draws what comes after the scene.
void queueDeferredCapture(Renderer* renderer);
} // namespace detail

} // namespace utils
} // namespace mica
