/*
 * Builds the line shown when no JACK server answers, reading environment variables afresh on each
 * call; unreachableAdvice() joins the server name with pw-jack advice when a PipeWire socket file
 * is found.
 */
#include "KTJackServerAdvice.h"

#include <QDir>
#include <QFileInfo>

QString KTJackServerAdvice::serverName()
{
    const QString configured = qEnvironmentVariable("JACK_DEFAULT_SERVER");
    return configured.isEmpty() ? QStringLiteral("default") : configured;
}

bool KTJackServerAdvice::pipeWireSessionRunning()
{
    QString folder = qEnvironmentVariable("PIPEWIRE_RUNTIME_DIR");
    if (folder.isEmpty())
        folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // With neither folder set no socket path can be formed, so no session is reported.
    if (folder.isEmpty())
        return false;
    QString socket = qEnvironmentVariable("PIPEWIRE_REMOTE");
    if (socket.isEmpty())
        socket = QStringLiteral("pipewire-0");
    // Only the socket file's presence is checked; nothing connects to it.
    return QFileInfo::exists(QDir(folder).filePath(socket));
}

QString KTJackServerAdvice::unreachableAdvice()
{
    QString advice = QStringLiteral("JACK server tried: \"%1\"").arg(serverName());
    if (pipeWireSessionRunning())
        advice += QStringLiteral("; a PipeWire session is running: start the program under pw-jack "
                                 "(pw-jack velmora-rezerud) to use its JACK server");
    return advice;
}
