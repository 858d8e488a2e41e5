/*
 * Opens a URL in the desktop's default application by starting a separate opener process. The URL
 * is checked first, then xdg-open is tried, then gio, and a background thread collects the child's
 * exit. Success means that an opener was started, not that it managed to open the URL.
 */
#include "host/core/opener.hpp"

#include <fmt/core.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace delva::host {

bool is_openable_url(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string scheme;
    for (char c : url.substr(0, colon)) scheme.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    std::string_view rest = url.substr(colon + 1);
    if (scheme == "http" || scheme == "https") {
        // A host must follow; "http:foo" is a relative reference in disguise.
        if (rest.substr(0, 2) != "//" || rest.size() <= 2) return false;
    } else if (scheme == "mailto" || scheme == "tel") {
        if (rest.empty()) return false;
    } else {
        return false;
    }
    // Unsigned, since as negative chars the bytes of UTF-8 text would fall below 0x20 and be
    // refused.
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7f) return false;
    }
    return true;
}

namespace {

// Needs at least the program name in args, which is searched for in PATH. No shell is involved, so
// each argument arrives as it is. The caller must wait for the returned pid.
Result<pid_t> spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The child starts with no signal blocked or ignored, whatever this process set up for
    // its own threads (the web backend blocks SIGINT and SIGTERM and ignores SIGPIPE).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attr, &none);
    // Ignored signals stay ignored across exec, so clearing the mask alone wouldn't be enough.
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    // posix_spawnp returns the error number instead of setting errno.
    if (rc != 0) return fail(fmt::format("{}: {}", args[0], std::strerror(rc)));
    return pid;
}

}  // namespace

Status launch_system_opener(std::string_view url) {
    if (!is_openable_url(url)) return fail(fmt::format("URL not allowed: {}", url));
    auto pid = spawn({"xdg-open", std::string(url)});
    // Reached only when xdg-open can't be started; its exit status is not looked at.
    if (!pid) {
        auto gio = spawn({"gio", "open", std::string(url)});
        if (!gio) return fail(fmt::format("no opener available ({}; {})", pid.error(), gio.error()));
        pid = gio;
    }
    // Waiting for the child keeps it from staying a zombie, and the detached thread spares the
    // caller the wait.
    std::thread([p = *pid] {
        int status = 0;
        while (waitpid(p, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

}  // namespace delva::host
