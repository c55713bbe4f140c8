#pragma once

#include <memory>
#include <string>

#include "core/base/Data.h"
#include "core/base/Types.h"
#include "platform/linux/Screen.h"

namespace mica {

/**
 * @brief Platform services the engine needs from the device: screen DPI, the accelerometer
 * (delivered as acceleration events), text drawn with a system font, keeping the screen awake and
 * a persistent device id. Main thread only.
 */
class Device {
public:
    /// Low nibble: horizontal (2 right, 3 centre, else left); high nibble: vertical (1 top, 3 centre,
    /// else bottom). Other byte values are accepted and read by the same rule.
    enum class TextAlign {
        CENTER = 0x33,
        TOP = 0x13,
        TOP_RIGHT = 0x12,
        RIGHT = 0x32,
        BOTTOM_RIGHT = 0x22,
        BOTTOM = 0x23,
        BOTTOM_LEFT = 0x21,
        LEFT = 0x31,
        TOP_LEFT = 0x11,
    };

    /// Integer part of scale x base (132 tablet, 163 phone, 160 other); computed once per process.
    static int getDPI();
    /// The DPI formula itself, for a given scale and idiom.
    static int computeDPI(float scale, DeviceIdiom idiom);

    /**
     * @brief Draws UTF-8 text with a system font into premultiplied RGBA pixels (rows top first).
     *
     * The font is the fontconfig font whose family, full name or PostScript name is the definition's
     * font name reduced to its last path component without extension, else the default face
     * (DejaVu Sans). Lines break at newlines and, when the definition has a width, wrap at words.
     * The bitmap is the measured size, or the definition's dimensions where larger, grown by twice
     * the rounded-up stroke size when the stroke is on. Returns an empty Data, with the outputs
     * untouched, for null or malformed text, when no font can be made, or when the bitmap cannot be
     * made (nothing to draw, wider or taller than 32,767 pixels or the GL's maximum texture size,
     * or more bytes than the setting `text.max_bitmap_bytes`, default 64 MiB).
     */
    static constexpr const char* kMaxTextBitmapBytesSetting = "text.max_bitmap_bytes";
    static constexpr int kDefaultMaxTextBitmapBytes = 64 * 1024 * 1024;
    static Data getTextureDataForText(const char* text, const FontDefinition& textDefinition, TextAlign align,
                                      int& width, int& height, bool& hasPremultipliedAlpha);

    static void setAccelerometerEnabled(bool enabled);
    static void setAccelerometerInterval(float seconds);

    /// True disables the screen saver of a windowed host; headless it is only remembered.
    static void setKeepScreenOn(bool keepOn);
    static bool isKeepScreenOn();

    /**
     * @brief A random UUID made on first use and stored in the writable folder (file
     * ".device_id"), so it stays the same from launch to launch. Empty when no writable folder
     * can be had.
     */
    static std::string getOpenUDID();

    /// Reads the id stored at path, or makes a new one and stores it there (mode 0600). A file that
    /// does not hold a well-formed id is replaced. Empty (and one log line) when it cannot be stored.
    static std::string loadOrCreateIdentifier(const std::string& path);
    static bool isWellFormedIdentifier(const std::string& id);
};

/**
 * @brief The advances of one system font at one pixel size, found as `Device::getTextureDataForText`
 * finds and lays out a line, for measuring text without drawing it. Widths are in pixels, kerning
 * apart from advances so that a caller can keep per-character sums. Invalid (every width 0) when
 * no font can be made or the size is not positive. Main thread only.
 */
class SystemFontMetrics {
public:
    SystemFontMetrics(const std::string& fontName, int pixelSize);
    ~SystemFontMetrics();
    SystemFontMetrics(const SystemFontMetrics&) = delete;
    SystemFontMetrics& operator=(const SystemFontMetrics&) = delete;

    bool isValid() const;
    /// How far the pen moves over the code point's glyph.
    float advance(char32_t codePoint);
    /// The kerning between two code points drawn side by side.
    float kerning(char32_t left, char32_t right);

private:
    struct Face;
    std::unique_ptr<Face> m_face;
};

} // namespace mica
