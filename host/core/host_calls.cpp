// The host's own calls from pages ("host:NAME"): application info, window operations, events,
// dialogs, the opener and the process. Arguments are read from the call's JSON object with
// the same failure texts as the application's commands.

#include <fmt/core.h>

#include <cmath>
#include <limits>

#include "host/core/host.hpp"

namespace delva::host {
namespace {

std::string_view type_text(const json::Value& v) {
    switch (v.type()) {
        case json::Value::Type::Null: return "null";
        case json::Value::Type::Bool: return "a boolean";
        case json::Value::Type::Int:
        case json::Value::Type::UInt:
        case json::Value::Type::Float: return "a number";
        case json::Value::Type::String: return "a string";
        case json::Value::Type::Array: return "a sequence";
        case json::Value::Type::Object: return "a map";
    }
    return "a value";
}

// Reads the members of a host call's argument object.
class Args {
public:
    explicit Args(const Invocation& inv) : inv_(inv) {}

    const json::Value* get(std::string_view key) const {
        if (!inv_.args.is_object()) return nullptr;
        const json::Value* v = inv_.args.find(key);
        return v && !v->is_null() ? v : nullptr;
    }

    Result<std::string> wrong(std::string_view key, const json::Value& v, std::string_view expected) const {
        return fail(fmt::format("invalid args `{}` for command `{}`: invalid type: {}, expected {}", key,
                                inv_.command, type_text(v), expected));
    }
    Result<std::string> missing(std::string_view key) const {
        return fail(fmt::format("command {} missing required key {}", inv_.command, key));
    }

    Result<std::optional<std::string>> opt_string(std::string_view key) const {
        const json::Value* v = get(key);
        if (!v) return std::optional<std::string>();
        if (!v->is_string()) return fail(wrong(key, *v, "a string").error());
        return std::optional<std::string>(v->as_string());
    }
    Result<std::string> string(std::string_view key) const {
        DELVA_TRY(auto s, opt_string(key));
        if (!s) return missing(key);
        return *s;
    }
    Result<bool> flag(std::string_view key) const {
        const json::Value* v = get(key);
        if (!v) return false;
        if (!v->is_bool()) return fail(wrong(key, *v, "a boolean").error());
        return v->as_bool();
    }
    Result<std::optional<std::int64_t>> opt_int(std::string_view key) const {
        const json::Value* v = get(key);
        if (!v) return std::optional<std::int64_t>();
        if (v->type() == json::Value::Type::Int) return std::optional<std::int64_t>(v->as_int());
        if (v->type() == json::Value::Type::Float) {
            double d = v->as_float();
            if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15) {
                return std::optional<std::int64_t>(static_cast<std::int64_t>(d));
            }
        }
        return fail(wrong(key, *v, "an integer").error());
    }
    Result<std::vector<std::string>> strings(std::string_view key) const {
        const json::Value* v = get(key);
        std::vector<std::string> out;
        if (!v) return out;
        if (!v->is_array()) return fail(wrong(key, *v, "a sequence").error());
        for (const auto& item : v->as_array()) {
            if (!item.is_string()) return fail(wrong(key, item, "a string").error());
            out.push_back(item.as_string());
        }
        return out;
    }
    Result<std::vector<FileFilter>> filters() const {
        const json::Value* v = get("filters");
        std::vector<FileFilter> out;
        if (!v) return out;
        if (!v->is_array()) return fail(wrong("filters", *v, "a sequence").error());
        for (const auto& item : v->as_array()) {
            if (!item.is_object()) return fail(wrong("filters", item, "struct DialogFilter").error());
            FileFilter f;
            const json::Value* name = item.find("name");
            if (name && name->is_string()) f.name = name->as_string();
            const json::Value* exts = item.find("extensions");
            if (exts && exts->is_array()) {
                for (const auto& e : exts->as_array()) {
                    if (!e.is_string()) return fail(wrong("filters", e, "a string").error());
                    f.extensions.push_back(e.as_string());
                }
            }
            out.push_back(std::move(f));
        }
        return out;
    }

    // The window the call addresses: its "label" member, else the caller's own.
    Result<std::string> label() const {
        DELVA_TRY(auto l, opt_string("label"));
        return l ? *l : inv_.window;
    }

private:
    const Invocation& inv_;
};

json::Value string_array(const std::vector<std::string>& items) {
    json::Value::ArrayStorage arr;
    for (const auto& s : items) arr.push_back(json::Value::string(json::repair_utf8(s)));
    return json::Value::array(std::move(arr));
}

std::string quoted(std::string_view s) {
    std::string out;
    json::append_quoted(out, s);
    return out;
}

Answer from_status(const Status& s) { return s ? Answer::success("null") : Answer::failure_text(s.error()); }

template <class T>
Answer from_error(const Result<T>& r) {
    return Answer::failure_text(r.error());
}

}  // namespace

bool Host::host_call(Invocation& inv, std::string_view name) {
    static const std::set<std::string, std::less<>> known = {
        "app_name", "app_version", "app_identifier", "window_label", "window_close", "window_destroy",
        "window_set_focus", "window_set_title", "window_show", "window_toggle_maximize", "window_set_size",
        "window_start_dragging", "window_set_theme", "emit", "dialog_open", "dialog_save", "dialog_message",
        "opener_open", "process_exit", "process_restart"};
    if (!known.count(name)) return false;
    if (!config_.permissions.allows(inv.window, "host", name)) {
        inv.resolver.resolve(Answer::not_allowed(inv.command));
        return true;
    }
    Args args(inv);
    Resolver& resolver = inv.resolver;
    auto done = [&](Answer a) {
        resolver.resolve(std::move(a));
        return true;
    };

    if (name == "app_name") return done(Answer::success(quoted(config_.app.name)));
    if (name == "app_version") return done(Answer::success(quoted(config_.app.version)));
    if (name == "app_identifier") return done(Answer::success(quoted(config_.app.identifier)));
    if (name == "window_label") return done(Answer::success(quoted(inv.window)));

    if (name.substr(0, 7) == "window_") {
        auto label = args.label();
        if (!label) return done(from_error(label));
        Status s;
        if (name == "window_close") {
            s = close_window(*label);
        } else if (name == "window_destroy") {
            s = destroy_window(*label);
        } else if (name == "window_set_focus") {
            s = focus_window(*label);
        } else if (name == "window_show") {
            s = show_window(*label);
        } else if (name == "window_toggle_maximize") {
            s = toggle_maximize_window(*label);
        } else if (name == "window_start_dragging") {
            s = start_dragging_window(*label);
        } else if (name == "window_set_title") {
            auto title = args.string("title");
            if (!title) return done(from_error(title));
            s = set_window_title(*label, *title);
        } else if (name == "window_set_size") {
            auto width = args.opt_int("width");
            if (!width) return done(Answer::failure_text(width.error()));
            auto height = args.opt_int("height");
            if (!height) return done(Answer::failure_text(height.error()));
            if (!*width) return done(from_error(args.missing("width")));
            if (!*height) return done(from_error(args.missing("height")));
            constexpr std::int64_t kMax = 100000;
            if (**width <= 0 || **height <= 0 || **width > kMax || **height > kMax) {
                return done(Answer::failure_text(fmt::format("invalid window size {} x {}", **width, **height)));
            }
            s = set_window_size(*label, static_cast<int>(**width), static_cast<int>(**height));
        } else if (name == "window_set_theme") {
            auto theme = args.opt_string("theme");
            if (!theme) return done(Answer::failure_text(theme.error()));
            s = set_window_theme(*label, *theme);
        }
        resolver.resolve(from_status(s));
        return true;
    }

    if (name == "emit") {
        auto event = args.string("event");
        if (!event) return done(from_error(event));
        if (event->empty()) return done(Answer::failure_text("event name must not be empty"));
        auto target = args.opt_string("target");
        if (!target) return done(Answer::failure_text(target.error()));
        const json::Value* payload = args.get("payload");
        std::string payload_json = payload ? json::write_compact(*payload) : "null";
        Status s = *target ? emit_to(**target, *event, payload_json) : emit_all(*event, payload_json);
        resolver.resolve(from_status(s));
        return true;
    }

    if (name == "dialog_open" || name == "dialog_save" || name == "dialog_message") {
        DialogRequest req;
        auto title = args.opt_string("title");
        if (!title) return done(Answer::failure_text(title.error()));
        req.title = title->value_or("");
        if (name == "dialog_message") {
            req.kind = DialogKind::Message;
            auto message = args.string("message");
            if (!message) return done(from_error(message));
            req.message = *message;
            auto kind = args.opt_string("kind");
            if (!kind) return done(Answer::failure_text(kind.error()));
            req.message_kind = kind->value_or("info");
            auto buttons = args.strings("buttons");
            if (!buttons) return done(Answer::failure_text(buttons.error()));
            req.buttons = *buttons;
        } else {
            auto filters = args.filters();
            if (!filters) return done(Answer::failure_text(filters.error()));
            req.filters = *filters;
            auto path = args.opt_string("defaultPath");
            if (!path) return done(Answer::failure_text(path.error()));
            req.default_path = path->value_or("");
            req.kind = DialogKind::Save;
            if (name == "dialog_open") {
                auto multiple = args.flag("multiple");
                if (!multiple) return done(Answer::failure_text(multiple.error()));
                auto directory = args.flag("directory");
                if (!directory) return done(Answer::failure_text(directory.error()));
                req.multiple = *multiple;
                req.kind = *directory ? DialogKind::Folder : DialogKind::Open;
            }
        }
        // Dialogs block until the user answers: never on the event loop.
        spawn([this, req, resolver] () mutable {
            DialogAnswer a = show_dialog(req);
            if (req.kind == DialogKind::Message) {
                resolver.resolve(Answer::success(a.cancelled ? "null" : quoted(json::repair_utf8(a.button))));
            } else if (a.cancelled || a.paths.empty()) {
                resolver.resolve(Answer::success("null"));
            } else if (req.multiple) {
                resolver.resolve(Answer::success(json::write_compact(string_array(a.paths))));
            } else {
                resolver.resolve(Answer::success(quoted(json::repair_utf8(a.paths.front()))));
            }
        });
        return true;
    }

    if (name == "opener_open") {
        auto url = args.string("url");
        if (!url) return done(from_error(url));
        spawn([this, u = *url, resolver]() mutable { resolver.resolve(from_status(open_url(u))); });
        return true;
    }

    if (name == "process_exit") {
        auto code = args.opt_int("code");
        if (!code) return done(Answer::failure_text(code.error()));
        std::int64_t c = code->value_or(0);
        if (c < std::numeric_limits<int>::min() || c > std::numeric_limits<int>::max()) c = 1;
        // Asked first, answered second: whoever sees the answer can count on the exit.
        exit(static_cast<int>(c));
        resolver.resolve(Answer::success("null"));
        return true;
    }

    if (name == "process_restart") {
        restart();
        resolver.resolve(Answer::success("null"));
        return true;
    }
    return false;
}

}  // namespace delva::host
