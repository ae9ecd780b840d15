/*
 * Checks the address variable first, then whether the runtime directory is set and holds a bus
 * socket.
 */
#include "SessionBusProbe.h"

#include <QFileInfo>
#include <QString>
#include <QtGlobal>

bool sessionBusAdvertised()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtimeDir.isEmpty() && QFileInfo::exists(runtimeDir + QLatin1String("/bus"));
}
