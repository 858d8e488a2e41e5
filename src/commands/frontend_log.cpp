#include "commands/frontend_log.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "host/core/log.hpp"
#include "state/project_file.hpp"
#include "state/recent_projects.hpp"
#include "util/files.hpp"
#include "util/time.hpp"

namespace delva {

namespace {

constexpr std::string_view kLogTarget = "delva_lib::commands::project";

// The size check, the deletion and the append of one report happen together, so two reports
// never both delete the file or append into one that another is about to remove.
std::mutex g_log_mutex;

}  // namespace

std::string frontend_log_line(std::string_view time, std::string_view message) {
    std::string line;
    line.reserve(time.size() + message.size() + 16);
    line.append(time);
    line.append(" [4.2.0] ");
    for (char c : message) {
        if (c == '\n') line.append(" | ");
        else line.push_back(c);
    }
    line.push_back('\n');
    return line;
}

void log_frontend_error(const std::string& message) {
    auto list = recent_projects_path();
    if (!list) return;
    const std::filesystem::path file = list->parent_path() / "delva-interface.log";
    {
        std::lock_guard lock(g_log_mutex);
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0 && st.st_size > static_cast<off_t>(kFrontendLogLimit)) {
            ::unlink(file.c_str());
        }
        (void)files::append_to_file(file, frontend_log_line(utc_now_rfc3339(), message));
    }
    log::error(kLogTarget, "Interface: {}", message);
}

}  // namespace delva

namespace delva::commands {

void register_frontend_log_commands(CommandTable& table) {
    table.add("log_frontend_error", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(auto message, call.arg<std::string>("message"));
        log_frontend_error(message);
        return reply_null();
    });
}

}  // namespace delva::commands
