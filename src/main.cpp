// Start-up: the fatal hook and logging, the host (the desktop backend, or the loopback web
// backend with --web), the application's states and handlers, then the event loop until the
// process ends.

#include <fcntl.h>
#include <fmt/core.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "app/app_config.hpp"
#include "app/fatal.hpp"
#include "app/launch_files.hpp"
#include "app/options.hpp"
#include "app/startup.hpp"
#include "host/core/log.hpp"
#include "host/web/web_host.hpp"
#include "shell/src/fatal_box.hpp"
#include "util/memory.hpp"

#ifdef DELVA_HAVE_GTK
#include "host/gtk/error_box.hpp"
#include "host/gtk/gtk_host.hpp"
#include "host/gtk/standalone_dialogs.hpp"
#endif

namespace {

using namespace delva;

// The desktop factory may hand back the host itself or a result carrying it.
template <class P>
std::unique_ptr<host::Host> adopt_host(P made) {
    if constexpr (requires { made.ok(); made.error(); }) {
        if (!made.ok()) {
            log::error("delva", "{}", made.error());
            return nullptr;
        }
        return adopt_host(std::move(made).value());
    } else {
        return std::unique_ptr<host::Host>(std::move(made));
    }
}

// Ctrl+C and SIGTERM end the web backend's loop like a quit, so that it closes its sockets.
// A handler, not a blocked mask and sigwait: threads that libraries start before main() keep
// the signals unblocked, and the default action would kill the process there. The handler only
// writes to a pipe; a thread reads it and asks the host to exit. A second signal ends the
// process at once.
int g_signal_pipe[2] = {-1, -1};
std::atomic<int> g_signals{0};
std::atomic<host::Host*> g_signal_host{nullptr};

extern "C" void on_termination_signal(int sig) {
    if (g_signals.fetch_add(1) > 0) _exit(128 + sig);
    char c = static_cast<char>(sig);
    ssize_t written = write(g_signal_pipe[1], &c, 1);
    (void)written;
}

void watch_termination(host::Host& host) {
    if (pipe2(g_signal_pipe, O_CLOEXEC) != 0) return;
    g_signal_host = &host;
    std::thread([] {
        char c = 0;
        while (read(g_signal_pipe[0], &c, 1) < 0 && errno == EINTR) {
        }
        if (host::Host* h = g_signal_host.load()) h->exit(0);
    }).detach();
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    memory::limit_arenas();  // done when the program was loaded; said here so that it is seen
    pthread_setname_np(pthread_self(), "main");
    app::install_fatal_hook("Kavon Delva");
#ifdef DELVA_HAVE_GTK
    // Without a console nobody reads standard error: the user also sees why the program ended.
    {
        app::FatalHook report = app::replace_fatal_hook(nullptr);
        app::replace_fatal_hook(shell::fatal_box_hook("Kavon Delva", std::move(report), host::gtk::show_error_box));
    }
#endif
    app::init_logging();

    std::vector<std::string> command_line(argv, argv + argc);
    auto options = app::parse_options(command_line);
    if (!options) app::fatal(options.error());

    app::log_startup_line();

    host::HostConfig config = app::host_config(command_line);
    std::unique_ptr<host::Host> host;
    bool web = options->web;
#ifdef DELVA_HAVE_GTK
    if (!web) {
        host = adopt_host(host::make_gtk_host(config, argc, argv, {.automation = options->test_automation}));
        if (!host) {
            log::warn("delva", "sem ecrã para a janela: a usar o servidor local (--web)");
            web = true;
        }
    }
#else
    web = true;
#endif
    if (web) {
        host::web::WebOptions web_options;
        web_options.port = options->port;
        web_options.test_hooks = options->test_hooks;
#ifdef DELVA_HAVE_GTK
        // With a display the browser's page still gets the desktop's file and message dialogs.
        if (!options->test_hooks && std::getenv("DISPLAY") != nullptr) {
            auto dialogs = host::gtk::standalone_dialogs();
            web_options.native_dialogs = std::move(dialogs.show);
            web_options.cancel_native_dialogs = std::move(dialogs.cancel_all);
        }
#endif
        host = host::web::make_web_host(config, web_options);
        watch_termination(*host);
    }

    // GTK has taken its own options out of argv by now.
    std::vector<std::string> args(argv, argv + argc);
    app::assemble_app(*host, app::launch_files(args));

    auto result = host->run();
    if (!result) app::fatal(fmt::format("Falha ao executar a aplicação: {}", result.error()));
    int code = *result;
    g_signal_host = nullptr;
    host.reset();
    return code;
}
