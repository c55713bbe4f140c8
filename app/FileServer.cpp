/*
 * Builds the debug runtime's write folder path once, when the singleton is first requested, and
 * keeps it until destroyInstance.
 */
#include "FileServer.h"

#include "ReplaceAll.h"
#include "core/files/FileUtils.h"

namespace {

FileServer* g_fileServer = nullptr;

} // namespace

FileServer* FileServer::getShareInstance()
{
    if (!g_fileServer)
        g_fileServer = new FileServer();
    return g_fileServer;
}

void FileServer::destroyInstance()
{
    delete g_fileServer;
    g_fileServer = nullptr;
}

FileServer::FileServer()
{
    m_writePath = mica::FileUtils::getInstance()->getWritablePath() + "debugruntime/";
    replaceAll(m_writePath, "\\", "/");
    // back() needs a non-empty string, which the suffix appended above guarantees.
    if (m_writePath.back() != '/')
        m_writePath += '/';
}
