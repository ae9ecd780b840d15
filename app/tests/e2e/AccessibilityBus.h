#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The accessibility bus of a desktop with a screen reader: at-spi's bus
// launcher on the session bus this process uses (a PrivateSessionBus), with
// the display set, so that it starts the accessibility bus at once and puts
// its address on the root window (the AT_SPI_BUS property), where every Qt
// program on the display finds it. Its sockets live in a folder of the
// test's own.
//
// Start it while this process holds a connection to the display: an X
// server without clients resets and forgets the root window's properties.
class AccessibilityBus
{
public:
    AccessibilityBus() = default;
    ~AccessibilityBus();

    // False with errorText() when at-spi2-core is missing or the bus did not
    // come up; skipped() says the first.
    bool start();
    void stop();
    bool skipped() const { return missing; }
    QString errorText() const { return error; }
    // The accessibility bus's address, as the root window names it.
    QString address() const { return addr; }

private:
    QProcess launcher;
    QTemporaryDir runtimeDir;
    QString addr;
    QString error;
    bool missing = false;
};
