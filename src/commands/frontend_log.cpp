/*
 * Records errors reported by the page in a size-limited text file and in the host's log. Control
 * characters are escaped first, so a message cannot drive a terminal that shows either log. The
 * file also needs one line per report, so line breaks are replaced there, while the host's log
 * keeps them. Writing the file is best effort: its failures are ignored and the command still
 * replies normally.
 */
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

std::string escape_control_characters(std::string_view message) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(message.size());
    // Codes reaching this point are at most 0x9f, so two hex digits after the zeros are enough.
    auto escape = [&](unsigned code) {
        if (code == '\r') {
            out.append("\\r");
            return;
        }
        out.append("\\u00");
        out.push_back(hex[code >> 4]);
        out.push_back(hex[code & 15]);
    };
    for (std::size_t i = 0; i < message.size(); ++i) {
        const auto b = static_cast<unsigned char>(message[i]);
        if ((b < 0x20 && b != '\n' && b != '\t') || b == 0x7f) {
            escape(b);
        } else if (b == 0xc2 && i + 1 < message.size() && static_cast<unsigned char>(message[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(message[i + 1]) <= 0x9f) {
            // U+0080 to U+009F: the 8-bit control sequence introducers some terminals obey.
            escape(static_cast<unsigned char>(message[++i]));
        } else {
            out.push_back(message[i]);
        }
    }
    return out;
}

std::string frontend_log_line(std::string_view time, std::string_view message) {
    const std::string escaped = escape_control_characters(message);
    std::string line;
    line.reserve(time.size() + escaped.size() + 16);
    line.append(time);
    line.append(" [4.2.0] ");
    // Each newline becomes a separator, so "a\nb" is written as "a | b" and the only real newline
    // is the one that ends the entry.
    for (char c : escaped) {
        if (c == '\n') line.append(" | ");
        else line.push_back(c);
    }
    line.push_back('\n');
    return line;
}

void log_frontend_error(const std::string& message) {
    auto list = recent_projects_path();
    // The log sits beside the recent projects list; when that path is unavailable, the function
    // ends before either log is written.
    if (!list) return;
    const std::filesystem::path file = list->parent_path() / "delva-interface.log";
    {
        std::lock_guard lock(g_log_mutex);
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        struct stat st {};
        // The size is tested before the append, so the file can pass the limit by one report and
        // is deleted when the next arrives. A file exactly at the limit is still extended.
        if (::stat(file.c_str(), &st) == 0 && st.st_size > static_cast<off_t>(kFrontendLogLimit)) {
            ::unlink(file.c_str());
        }
        (void)files::append_to_file(file, frontend_log_line(utc_now_rfc3339(), message));
    }
    // Runs after the lock is released, so the host's log does not hold up other reports.
    log::error(kLogTarget, "Interface: {}", escape_control_characters(message));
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
