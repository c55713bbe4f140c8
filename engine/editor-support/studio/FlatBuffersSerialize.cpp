/*
 * Keeps the builder of the current conversion together with the string offsets made in it.
 * setBuilder has to come before addTexture, since an offset only has meaning inside the buffer of
 * its own builder.
 */
#include "editor-support/studio/FlatBuffersSerialize.h"

namespace studio {

FlatBuffersSerialize* FlatBuffersSerialize::getInstance()
{
    static FlatBuffersSerialize* instance = new FlatBuffersSerialize();
    return instance;
}

void FlatBuffersSerialize::addTexture(const std::string& plistFile)
{
    if (m_builder == nullptr)
        return;
    m_textures.push_back(m_builder->CreateString(plistFile));
}

void FlatBuffersSerialize::setBuilder(flatbuffers::FlatBufferBuilder* builder)
{
    // Setting the held builder again must not delete it, or m_builder would point at freed memory.
    if (builder == m_builder)
        return;
    deleteFlatBufferBuilder();
    m_builder = builder;
}

void FlatBuffersSerialize::deleteFlatBufferBuilder()
{
    if (m_builder == nullptr)
        return;
    m_builder->Clear();
    delete m_builder;
    m_builder = nullptr;
}

int FlatBuffersSerialize::getResourceType(std::string key) const
{
    if (key == "Normal" || key == "Default")
        return 0;
    if (key == "MarkedSubImage")
        return m_isSimulator ? 0 : 1;
    return 1;
}

} // namespace studio
