/*
 * Ends the process on an unrecoverable error, after handing its text to one replaceable hook.
 * Direct callers and the std::terminate handler both arrive at fatal(), and the hook sits behind a
 * mutex so that it can be swapped from another thread.
 */
#include "app/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <utility>

namespace delva::app {
namespace {

std::mutex& hook_mutex() {
    static std::mutex m;
    return m;
}

FatalHook& current_hook() {
    // Allocated and never freed, so a failure during static destruction still finds a live hook.
    static FatalHook* hook = new FatalHook();
    return *hook;
}

}  // namespace

void install_fatal_hook(std::string title) {
    replace_fatal_hook([title = std::move(title)](const std::string& text) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
        std::fflush(stderr);
    });
    std::set_terminate([] {
        std::string text = "terminate called without an active exception";
        if (auto ep = std::current_exception()) {
            try {
                std::rethrow_exception(ep);
            } catch (const std::exception& e) {
                text = e.what();
            } catch (...) {
                text = "unknown exception";
            }
        }
        fatal(text);
    });
}

FatalHook replace_fatal_hook(FatalHook hook) {
    std::lock_guard lock(hook_mutex());
    return std::exchange(current_hook(), std::move(hook));
}

void fatal(const std::string& text) {
    FatalHook hook;
    {
        // Copied out and run unlocked: a hook that calls replace_fatal_hook() would otherwise lock
        // this mutex twice.
        std::lock_guard lock(hook_mutex());
        hook = current_hook();
    }
    if (hook) {
        hook(text);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    std::fflush(nullptr);
    // No static destructors: worker threads may still be running.
    std::_Exit(101);
}

}  // namespace delva::app
