#pragma once

// Native dialogs for a backend that runs no GTK loop of its own (the loopback web backend on a
// machine with a display): one thread owns GTK and runs the dialogs one after another.

#include <functional>

#include "host/core/host.hpp"

namespace delva::host::gtk {

struct StandaloneDialogs {
    // Blocks its caller until the user answers; cancels every dialog when GTK cannot open the
    // display. The GTK thread starts with the first dialog and lives until the process ends.
    std::function<DialogAnswer(const DialogRequest&)> show;
    // Cancels the dialog on the screen and every one asked for from now on, so that no worker
    // keeps the process from ending.
    std::function<void()> cancel_all;
};

StandaloneDialogs standalone_dialogs();

}  // namespace delva::host::gtk
