/*
 * Places the glyphs of a Label's text, breaks lines that are too wide and shifts lines to their
 * alignment. createStringSprites computes letter positions and the content size. multilineText
 * uses those positions to put line feeds into the string but moves no letters, so positions have
 * to be computed again afterwards; alignText then shifts finished lines sideways. They work on the
 * Label's own fields, where an index into m_currentUTF16String is also an index into m_lettersInfo
 * and m_limitShowCount bounds both.
 */
#include "text/LabelTextFormatter.h"

#include <algorithm>
#include <vector>

#include "core/base/Log.h"
#include "core/base/StringUtils.h"
#include "core/frame/Director.h"
#include "core/math/SafeFloat.h"
#include "text/Font.h"
#include "text/FontAtlas.h"
#include "text/Label.h"

namespace mica {

// The pen works in pixels with y pointing up, starting at the top of the first line; positions and
// the content size are divided by the scale factor and stored in points. Empty text returns false
// with m_limitShowCount at zero and the content size unchanged.
bool LabelTextFormatter::createStringSprites(Label* label)
{
    label->m_limitShowCount = 0;
    const std::u16string& text = label->m_currentUTF16String;
    const int length = static_cast<int>(text.length());
    if (length == 0)
        return false;

    const float scale = Director::getInstance()->getContentScaleFactor();
    const float lineHeight = label->m_commonLineHeight;
    float totalHeight = lineHeight * label->m_currNumLines;
    float penY = totalHeight;
    if (label->m_labelHeight > 0) {
        const float labelHeightPixels = label->m_labelHeight * scale;
        if (totalHeight > labelHeightPixels) {
            // Only the lines that fit are counted (none without a line height).
            const int lines = lineHeight > 0 ? saturatedInt(labelHeightPixels / lineHeight) : 0;
            totalHeight = lineHeight * lines;
        }
        // A fixed height of 100 pixels with five lines of 30 has room for three, so totalHeight is
        // 90 by now. The pen then starts at 100 for TOP, 95 for CENTER and 90 for BOTTOM.
        switch (label->m_vAlignment) {
        case TextVAlignment::TOP:
            penY = labelHeightPixels;
            break;
        case TextVAlignment::CENTER:
            penY = (labelHeightPixels + totalHeight) / 2;
            break;
        case TextVAlignment::BOTTOM:
            penY = totalHeight;
            break;
        }
    }

    const bool clipMargins = label->m_currentLabelType == Label::LabelType::TTF && label->m_clipEnabled;
    int clipTop = 0;
    int clipBottom = 0;
    float penX = 0;
    float longestLine = 0;
    int lineIndex = 0;
    bool lineStart = true;

    FontAtlas* atlas = label->m_fontAtlas;
    const int* kernings = label->m_horizontalKernings.empty() ? nullptr : label->m_horizontalKernings.data();
    FontLetterDefinition def;
    int advance = 0;
    // The last glyph placed: a line feed or an unknown character after it places nothing.
    bool placedGlyph = false;
    int lastAdvance = 0;
    float lastWidth = 0;
    for (int i = 0; i < length; ++i) {
        const char16_t c = text[i];
        int offsetX = -1;
        int offsetY = -1;
        if (atlas->getLetterDefinitionForChar(c, def)) {
            offsetX = static_cast<int>(def.offsetX);
            offsetY = static_cast<int>(def.offsetY);
            advance = def.xAdvance;
        } else {
            advance = -1;
        }

        if (c == u'\n') {
            // A line feed still gets a record, so that letter records and string keep the same
            // indices.
            label->recordPlaceholderInfo(i);
            penY -= lineHeight;
            // Stops when the next line no longer fits in full above y = 0: starting from 95 with
            // lines of 30, the pen goes to 65, 35 and 5, so three lines are placed.
            if (penY < lineHeight)
                break;
            ++lineIndex;
            lineStart = true;
            penX = 0;
            continue;
        }

        if (clipMargins && def.height > 0) {
            if (lineStart) {
                clipBottom = def.clipBottom;
                if (lineIndex == 0)
                    clipTop = offsetY;
                lineStart = false;
            } else {
                clipBottom = std::min(clipBottom, def.clipBottom);
                if (lineIndex == 0)
                    clipTop = std::min(clipTop, offsetY);
            }
        }

        const float kerning = kernings ? static_cast<float>(kernings[i]) : 0.0f;
        const Vec2 position((penX + offsetX + kerning) / scale, (penY - offsetY) / scale);
        if (label->recordLetterInfo(position, def, i)) {
            placedGlyph = true;
            lastAdvance = advance;
            lastWidth = def.width;
            penX += advance + kerning;
            longestLine = std::max(longestLine, penX);
            // Added after longestLine is taken, so the extra spacing behind a line's last glyph
            // does not widen the text. Advances of 10 and 12 with a spacing of 2 give 24, not 26.
            penX += label->m_additionalKerning;
        } else {
            log("WARNING: can't find letter definition in font file for letter: %c", static_cast<int>(c));
        }
    }

    // A last glyph wider than its advance still counts in full.
    if (placedGlyph && lastAdvance < lastWidth * scale)
        longestLine = longestLine - lastAdvance + lastWidth * scale;

    Size size(longestLine, totalHeight);
    if (label->m_labelHeight > 0)
        size.height = label->m_labelHeight * scale;
    if (clipMargins) {
        size.height -= scale * static_cast<int>((clipTop + clipBottom) / scale);
        for (int i = 0; i < label->m_limitShowCount; ++i)
            label->m_lettersInfo[i].position.y -= clipTop / scale;
    }
    label->setContentSize(Size(size.width / scale, size.height / scale));
    return true;
}

// Rebuilds the string in two buffers: word gathers characters since the last place a line may
// break, committed holds the text already settled. Widths come from the unwrapped layout, so a
// line's width is the distance from startOfLine to the letter's right edge, both multiplied by the
// label's x scale.
bool LabelTextFormatter::multilineText(Label* label)
{
    const int limit = label->m_limitShowCount;
    const std::u16string& text = label->m_currentUTF16String;
    const std::vector<Label::LetterInfo>& letters = label->m_lettersInfo;
    const float scaleX = label->getScaleX();
    const auto lineWidth = static_cast<float>(label->m_maxLineWidth);
    const bool breakWithoutSpace = label->m_lineBreakWithoutSpaces;

    std::vector<char16_t> committed;
    std::vector<char16_t> word;
    float startOfWord = -1;
    float startOfLine = -1;
    bool wordStarted = false;
    bool lineStarted = false;
    auto commitWord = [&] {
        committed.insert(committed.end(), word.begin(), word.end());
        word.clear();
    };
    auto restartLine = [&] {
        startOfWord = startOfLine = -1;
        wordStarted = lineStarted = false;
    };

    // j counts the characters taken and skipped those without a glyph, so j + skipped is the index
    // into text and letters. Characters without a glyph are dropped, except line feeds, which end
    // the line.
    int skipped = 0;
    for (int j = 0; j + skipped < limit;) {
        int k = j + skipped;
        bool finished = false;
        while (!letters[k].def.validDefinition) {
            if (text[k] == u'\n') {
                StringUtils::trimUTF16Vector(word);
                word.push_back(u'\n');
                commitWord();
                restartLine();
            }
            ++skipped;
            k = j + skipped;
            if (k >= limit) {
                finished = true;
                break;
            }
        }
        if (finished)
            break;

        const char16_t c = text[k];
        if (!wordStarted) {
            startOfWord = scaleX * letters[k].position.x;
            wordStarted = true;
        }
        if (!lineStarted) {
            startOfLine = startOfWord;
            lineStarted = true;
        }

        if (StringUtils::isUnicodeSpace(c)) {
            word.push_back(c);
            commitWord();
            wordStarted = false;
            startOfWord = -1;
            ++j;
            continue;
        }

        // Text may break after a CJK character, so the word so far is settled before a non-CJK one
        // begins the next.
        if (!word.empty() && StringUtils::isCJKUnicode(word.back()) && !StringUtils::isCJKUnicode(c)) {
            commitWord();
            word.push_back(c);
            wordStarted = false;
            startOfWord = -1;
            ++j;
            continue;
        }

        const float rightEdge = scaleX * (letters[k].position.x + letters[k].contentSize.width);
        if (rightEdge - startOfLine > lineWidth) {
            if (breakWithoutSpace || StringUtils::isCJKUnicode(c)) {
                StringUtils::trimUTF16Vector(word);
                if (!word.empty()) {
                    word.push_back(u'\n');
                    commitWord();
                    restartLine();
                    // The same character starts the next line.
                    continue;
                }
                // A line narrower than one character still takes that character.
                word.push_back(c);
                word.push_back(u'\n');
                commitWord();
                restartLine();
                ++j;
                continue;
            }
            word.push_back(c);
            // The unfinished word moves to the next line as a whole: if "world" overflows after
            // "hello ", committed becomes "hello" plus a line feed and word goes on growing. With
            // nothing but spaces before it, no line feed is added, so a single long word stays on
            // one line.
            const bool hasText = std::any_of(committed.begin(), committed.end(), [](char16_t ch) { return ch != u' '; });
            if (hasText)
                StringUtils::trimUTF16Vector(committed);
            else
                committed.clear();
            if (!committed.empty())
                committed.push_back(u'\n');
            // wordStarted stays set, so the next character measures the new line from startOfWord,
            // the start of the word that moved.
            lineStarted = false;
            startOfLine = -1;
            ++j;
            continue;
        }

        word.push_back(c);
        ++j;
    }
    commitWord();

    label->m_currentUTF16String.assign(committed.begin(), committed.end());
    label->computeStringNumLines();
    // Kernings are read by string index, so they must be fetched again for the changed string;
    // left empty without an atlas, they count as zero.
    label->m_horizontalKernings.clear();
    if (label->m_fontAtlas)
        label->m_fontAtlas->getFont()->getHorizontalKerningForTextUTF16(label->m_currentUTF16String,
                                                                      label->m_horizontalKernings);
    return true;
}

bool LabelTextFormatter::alignText(Label* label)
{
    if (label->m_labelWidth > label->m_contentSize.width)
        label->setContentSize(Size(static_cast<float>(label->m_labelWidth), label->m_contentSize.height));
    const float width = label->m_contentSize.width;

    const std::u16string& text = label->m_currentUTF16String;
    const int limit = label->m_limitShowCount;
    const auto length = static_cast<int>(text.length());
    int consumed = 0;
    int lineNumber = 0;
    int lineLength = 0;
    // Runs one step past the last record, so that the null character given beyond the text closes
    // a final line that has no line feed.
    for (int ctr = 0; ctr <= limit; ++ctr) {
        const char16_t c = ctr < length ? text[ctr] : u'\0';
        if (c != u'\n' && c != u'\0') {
            ++lineLength;
            continue;
        }
        if (lineLength == 0) {
            ++lineNumber;
            continue;
        }
        // Line feeds have records too, one for each line passed. With "ab", a line feed and "cd",
        // the second line has consumed 2, lineLength 2 and lineNumber 1, so it covers records 3 to
        // 4.
        const int last = consumed + lineLength - 1 + lineNumber;
        if (last >= 0 && last < limit) {
            const Label::LetterInfo& info = label->m_lettersInfo[last];
            if (info.def.validDefinition) {
                // With a width of 100 and a line ending at 60, RIGHT shifts by 40 and CENTER by
                // 20.
                const float lineWidth = info.position.x + info.contentSize.width;
                float shift = 0;
                if (label->m_hAlignment == TextHAlignment::RIGHT)
                    shift = width - lineWidth;
                else if (label->m_hAlignment == TextHAlignment::CENTER)
                    shift = width / 2 - lineWidth / 2;
                if (shift != 0) {
                    for (int index = consumed + lineNumber; index <= last; ++index)
                        label->m_lettersInfo[index].position.x += shift;
                }
            }
        }
        ++lineNumber;
        consumed += lineLength;
        lineLength = 0;
    }
    return true;
}

} // namespace mica
