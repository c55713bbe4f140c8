#include "editor-support/builder/MCBReader.h"

namespace builder {

namespace {
float g_resolutionScale = 1.0f;
} // namespace

float MCBReader::getResolutionScale()
{
    return g_resolutionScale;
}

void MCBReader::setResolutionScale(float scale)
{
    g_resolutionScale = scale;
}

} // namespace builder
