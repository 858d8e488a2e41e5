#pragma once

// The loopback backend: the same front end and command bridge over HTTP on 127.0.0.1, for a
// browser and for the end-to-end tests.
//
//   delva --web[=PORT] [--test-hooks] [launch files…]
//
// Once the setup step ran it prints one line, "Delva listening on
// http://127.0.0.1:PORT/?token=TOKEN", and flushes. Every window has a token of its own (the
// ready line's is the window "main"'s); the token names the window whose permissions a call
// is checked against.
//
//   POST /ipc/NAME        Authorization: Bearer TOKEN; body: the JSON object of arguments
//                         (application/octet-stream: a bytes payload). 200 with the compact
//                         answer, 400 with the failure text as a JSON string, 404 for an
//                         unknown command, 403 for a refused one. Answers go out as ASCII
//                         (\uXXXX escapes); a stored list's is sent chunked, made as it goes.
//   GET  /events?token=T  server-sent events: "event: NAME\ndata: JSON\n\n". Events sent to a
//                         window before its stream connects are held and delivered then.
//   GET  anything else    the embedded assets, falling back to /index.html; no token needed.
//
// Every request, also each later one of a kept connection, must name the server as its one
// Host (127.0.0.1:PORT or localhost:PORT) and carry no Origin but that same origin, else 403
// (400 for two Host headers). A secondary window gets a fresh token when the
// host opens it, and the main page receives the event "open-window" {label, url, title, width,
// height, resizable, visible, minimizable, maximizable, centered, menuBar} to open it in a
// browser window. A destroyed window's page receives "window-destroyed" and its stream ends.
//
// With --test-hooks (and a window's token): POST /test/dialogs queues answers for the next
// dialogs (a JSON array; each null for cancel, a path or button label, an array of paths, or
// {paths, button, cancelled}); GET /test/dialogs lists the dialogs asked for; GET /test/menu
// gives the menu model; POST /test/menu/ID clicks an item; POST /test/close/LABEL sends a
// window's close request; GET /test/windows lists the open windows with their tokens;
// GET /test/opened lists the addresses given to the opener (not launched under test hooks);
// POST /test/drop {"x", "y", "paths", "phase"} sends the main page the "file-drop" event the
// desktop window sends for a file dragged onto its web view (phase "drop" when absent).
// Without test hooks the dialogs are those of WebOptions::native_dialogs (GTK's, when a
// display is present), else cancelled.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "host/core/host.hpp"

namespace delva::host::web {

struct WebOptions {
    int port = 0;             // 0: any free port
    bool test_hooks = false;
    // Receives the ready line (without line break); the default writes it to standard output
    // and flushes.
    std::function<void(const std::string& line)> on_ready;
    // Shows a native dialog and waits for the answer; empty: every dialog is cancelled. Test
    // hooks take precedence.
    std::function<DialogAnswer(const DialogRequest&)> native_dialogs;
    // Called once the loop ended: answers the dialogs still open, so that their workers end.
    std::function<void()> cancel_native_dialogs;
    // Connection handlers at most, and how many of them only requests with a valid token may
    // take; a request's line and headers must be complete within `header_time`.
    unsigned handlers = 2048;
    unsigned reserved_handlers = 64;
    std::chrono::milliseconds header_time{10'000};
};

class WebHost;

// The backend as its own type, for tests that need its port and tokens.
std::unique_ptr<WebHost> make_web_host(HostConfig config, WebOptions options);

class WebHost : public Host {
public:
    // Valid once the ready line was printed.
    virtual int port() const = 0;
    virtual std::string main_token() const = 0;
    virtual std::string token_of(std::string_view label) const = 0;  // empty when not open

protected:
    explicit WebHost(HostConfig config) : Host(std::move(config)) {}
};

}  // namespace delva::host::web
