#pragma once

// Whether a session bus is there to be used without starting one: an
// address in DBUS_SESSION_BUS_ADDRESS or the socket $XDG_RUNTIME_DIR/bus.
// Without either, libdbus would "autolaunch" a private bus daemon through
// X11 that outlives the program.
bool sessionBusAdvertised();
