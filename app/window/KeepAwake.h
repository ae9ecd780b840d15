#pragma once

#include <QString>

// Keeps the screen saver and display power management away while it exists,
// through org.freedesktop.ScreenSaver on the session bus. Without a session
// bus, or without a service that answers, it does nothing.
class KeepAwake
{
public:
    explicit KeepAwake(const QString &reason);
    ~KeepAwake();

    KeepAwake(const KeepAwake &) = delete;
    KeepAwake &operator=(const KeepAwake &) = delete;

    bool isActive() const { return active; }

private:
    quint32 cookie = 0;
    bool active = false;
};
