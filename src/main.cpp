// Start-up: the fatal hook and logging, the host (the desktop backend, or the loopback web
// backend with --web), the application's states and handlers, then the event loop until the
// process ends.

#include <fmt/core.h>
#include <pthread.h>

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

#if defined(DELVA_HAVE_GTK) && __has_include("host/gtk/gtk_host.hpp")
#include "host/gtk/gtk_host.hpp"
#define DELVA_MAIN_HAS_GTK 1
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
// The signals are blocked before any thread starts and taken by one thread with sigwait.
sigset_t termination_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

void watch_termination(host::Host& host) {
    std::thread([&host] {
        sigset_t set = termination_signals();
        int sig = 0;
        if (sigwait(&set, &sig) != 0) return;
        host.exit(0);
        // A second signal ends the process at once.
        if (sigwait(&set, &sig) == 0) std::_Exit(128 + sig);
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    pthread_setname_np(pthread_self(), "main");
    app::install_fatal_hook("Kavon Delva");
    app::init_logging();

    std::vector<std::string> command_line(argv, argv + argc);
    auto options = app::parse_options(command_line);
    if (!options) app::fatal(options.error());

    app::log_startup_line();

    host::HostConfig config = app::host_config(command_line);
    std::unique_ptr<host::Host> host;
    bool web = options->web;
#ifdef DELVA_MAIN_HAS_GTK
    if (!web) {
        host = adopt_host(host::make_gtk_host(config, argc, argv));
        if (!host) {
            log::warn("delva", "sem ecrã para a janela: a usar o servidor local (--web)");
            web = true;
        }
    }
#else
    web = true;
#endif
    if (web) {
        sigset_t set = termination_signals();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        host::web::WebOptions web_options;
        web_options.port = options->port;
        web_options.test_hooks = options->test_hooks;
        host = host::web::make_web_host(config, web_options);
        watch_termination(*host);
    }

    // GTK has taken its own options out of argv by now.
    std::vector<std::string> args(argv, argv + argc);
    app::assemble_app(*host, app::launch_files(args), app::application_hooks());

    auto result = host->run();
    if (!result) app::fatal(fmt::format("Falha ao executar a aplicação: {}", result.error()));
    int code = *result;
    host.reset();
    return code;
}
