// The host's own calls from pages ("host:NAME"): application info, window operations, events,
// dialogs, the opener and the process. One row per call; the arguments are read with the same
// failure texts as the application's commands.

#include <fmt/core.h>

#include <limits>
#include <map>

#include "host/core/call_args.hpp"
#include "host/core/host.hpp"

namespace delva::host {
namespace {

// What a body gives back: the compact JSON of its result, or none when it answers later
// through the call's resolver (work that must not block the event loop); or its failure text.
using BodyResult = Result<std::optional<std::string>>;
using HostCallBody = BodyResult (*)(Host&, Invocation&, const CallArgs&);

std::string quoted(std::string_view s) {
    std::string out;
    json::append_quoted(out, s);
    return out;
}

// The filled optional marks the answer as ready, so host_call resolves the call at once. The text
// goes in as JSON: the label main becomes "main" with its quotes.
BodyResult text(std::string_view s) { return std::optional<std::string>(quoted(s)); }

// Success gives the JSON text null and not an empty optional. An empty one means "answered later",
// and the page would then wait for a reply that nobody sends.
BodyResult status(const Status& s) {
    if (!s) return fail(s.error());
    return std::optional<std::string>("null");
}

// The strings are dialog paths, and a file name may hold bytes that are not UTF-8. Each is
// repaired first, since JSON text must be valid Unicode.
json::Value string_array(const std::vector<std::string>& items) {
    json::Value::ArrayStorage arr;
    for (const auto& s : items) arr.push_back(json::Value::string(json::repair_utf8(s)));
    return json::Value::array(std::move(arr));
}

// The window the call addresses: its "label" member, else the caller's own.
Result<std::string> label(const CallArgs& args) {
    DELVA_TRY(auto l, args.opt_string("label"));
    // The test is whether a label was given, not what it holds; without one the call acts on the
    // window it came from.
    return l ? *l : args.window();
}

// {label?} -> null
template <Status (Host::*op)(std::string_view)>
BodyResult window_call(Host& host, Invocation&, const CallArgs& args) {
    // The operation is a template parameter, not an argument, so each instantiation has exactly
    // the HostCallBody signature and can stand in the table as a plain function pointer.
    DELVA_TRY(std::string l, label(args));
    return status((host.*op)(l));
}

// Saturates instead of truncating. A bare cast would turn a width of 4294968096 into 800, a
// believable size; here it becomes 2147483647, which is still outside the 1 to kMaxWindowExtent
// range of set_window_size.
int clamp_to_int(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

Result<std::vector<FileFilter>> filters(const CallArgs& args) {
    DELVA_TRY(const json::Value* v, args.present("filters"));
    std::vector<FileFilter> out;
    // No filters given is not an error: the dialog gets an empty list.
    if (v == nullptr) return out;
    if (!v->is_array()) return fail(args.wrong_type("filters", *v, "a sequence"));
    for (const auto& item : v->as_array()) {
        if (!item.is_object()) return fail(args.wrong_type("filters", item, "struct DialogFilter"));
        FileFilter f;
        const json::Value* name = item.find("name");
        // A missing name, or one that is not a string, leaves the name empty, and extensions that
        // are not an array leave that list empty. Only a non-string inside the extensions array
        // fails the whole call.
        if (name && name->is_string()) f.name = name->as_string();
        const json::Value* exts = item.find("extensions");
        if (exts && exts->is_array()) {
            for (const auto& e : exts->as_array()) {
                if (!e.is_string()) return fail(args.wrong_type("filters", e, "a string"));
                f.extensions.push_back(e.as_string());
            }
        }
        out.push_back(std::move(f));
    }
    return out;
}

// Dialogs block until the user answers: never on the event loop.
BodyResult show_dialog(Host& host, Invocation& inv, DialogRequest req) {
    // The task outlives this function, so it holds its own copies of the request and the resolver
    // and nothing of `inv`. Copies of a Resolver share their delivery state, so this one answers
    // the original call.
    host.spawn([&host, req, resolver = inv.resolver]() mutable {
        DialogAnswer a = host.show_dialog(req);
        if (req.kind == DialogKind::Message) {
            resolver.resolve(CallReply::success(a.cancelled ? "null" : quoted(json::repair_utf8(a.button))));
        } else if (a.cancelled || a.paths.empty()) {
            // The check for empty paths also protects the front() below, should an answer come
            // back uncancelled but without a path.
            resolver.resolve(CallReply::success("null"));
        } else if (req.multiple) {
            // With multiple set the page gets an array even for one choice, ["/a"] and not "/a",
            // so the type of the result depends on the request alone.
            resolver.resolve(CallReply::success(json::write_compact(string_array(a.paths))));
        } else {
            resolver.resolve(CallReply::success(quoted(json::repair_utf8(a.paths.front()))));
        }
    });
    // The empty optional tells host_call to leave the call open; the worker task resolves it.
    return std::optional<std::string>();
}

// {title?, filters?: [{name, extensions}], defaultPath?}
Result<DialogRequest> file_dialog_request(const CallArgs& args, DialogKind kind) {
    DialogRequest req;
    req.kind = kind;
    DELVA_TRY(auto title, args.opt_string("title"));
    req.title = title.value_or("");
    DELVA_TRY(req.filters, filters(args));
    DELVA_TRY(auto path, args.opt_path("defaultPath"));
    req.default_path = path.value_or("");
    return req;
}

const std::map<std::string, HostCallBody, std::less<>>& host_calls() {
    // Built once, on the first call, and only read afterwards. The transparent std::less<> lets
    // host_call look up a string_view without making a string.
    static const std::map<std::string, HostCallBody, std::less<>> table = {
        // -> text
        {"app_name", [](Host& host, Invocation&, const CallArgs&) { return text(host.config().app.name); }},
        {"app_version", [](Host& host, Invocation&, const CallArgs&) { return text(host.config().app.version); }},
        {"app_identifier",
         [](Host& host, Invocation&, const CallArgs&) { return text(host.config().app.identifier); }},
        {"window_label", [](Host&, Invocation& inv, const CallArgs&) { return text(inv.window); }},

        // {label?} -> null; a close request lets the page decide ("window-close-requested")
        {"window_close", window_call<&Host::close_window>},
        {"window_destroy", window_call<&Host::destroy_window>},
        {"window_set_focus", window_call<&Host::focus_window>},
        {"window_show", window_call<&Host::show_window>},
        {"window_toggle_maximize", window_call<&Host::toggle_maximize_window>},
        {"window_start_dragging", window_call<&Host::start_dragging_window>},
        // {title, label?} -> null
        {"window_set_title",
         [](Host& host, Invocation&, const CallArgs& args) -> BodyResult {
             DELVA_TRY(std::string l, label(args));
             DELVA_TRY(std::string title, args.string("title"));
             return status(host.set_window_title(l, title));
         }},
        // {width, height, label?} -> null
        {"window_set_size",
         [](Host& host, Invocation&, const CallArgs& args) -> BodyResult {
             DELVA_TRY(std::string l, label(args));
             DELVA_TRY(auto width, args.opt_int("width"));
             DELVA_TRY(auto height, args.opt_int("height"));
             // Both sizes are required, though read as optional: an absent one is reported here by
             // its name, before the window is touched.
             if (!width) return fail(args.missing("width"));
             if (!height) return fail(args.missing("height"));
             return status(host.set_window_size(l, clamp_to_int(*width), clamp_to_int(*height)));
         }},
        // {theme?: "light" | "dark" | null, label?} -> null
        {"window_set_theme",
         [](Host& host, Invocation&, const CallArgs& args) -> BodyResult {
             DELVA_TRY(std::string l, label(args));
             DELVA_TRY(auto theme, args.opt_string("theme"));
             // An empty theme is passed on as it is and means following the system.
             return status(host.set_window_theme(l, theme));
         }},

        // {event, payload?, target?} to one window or to all -> null
        {"emit",
         [](Host& host, Invocation&, const CallArgs& args) -> BodyResult {
             DELVA_TRY(std::string event, args.string("event"));
             if (event.empty()) return fail(std::string("event name must not be empty"));
             DELVA_TRY(auto target, args.opt_string("target"));
             DELVA_TRY(const json::Value* payload, args.present("payload"));
             // Without a payload the event still carries valid JSON, the text null.
             std::string payload_json = payload ? json::write_compact(*payload) : "null";
             return status(target ? host.emit_to(*target, event, payload_json) : host.emit_all(event, payload_json));
         }},

        // {title?, filters?, defaultPath?, multiple?, directory?} -> path | [paths] (multiple) | null
        {"dialog_open",
         [](Host& host, Invocation& inv, const CallArgs& args) -> BodyResult {
             DELVA_TRY(DialogRequest req, file_dialog_request(args, DialogKind::Open));
             DELVA_TRY(req.multiple, args.flag("multiple"));
             DELVA_TRY(bool directory, args.flag("directory"));
             // Only the kind changes. A folder dialog keeps `multiple`, so it too can answer with
             // an array.
             if (directory) req.kind = DialogKind::Folder;
             return show_dialog(host, inv, std::move(req));
         }},
        // {title?, filters?, defaultPath?} -> path | null
        {"dialog_save",
         [](Host& host, Invocation& inv, const CallArgs& args) -> BodyResult {
             // `multiple` keeps its default of false here, so the answer is one path or null.
             DELVA_TRY(DialogRequest req, file_dialog_request(args, DialogKind::Save));
             return show_dialog(host, inv, std::move(req));
         }},
        // {message, title?, kind?, buttons?: [labels]} -> button label | null
        {"dialog_message",
         [](Host& host, Invocation& inv, const CallArgs& args) -> BodyResult {
             DialogRequest req;
             req.kind = DialogKind::Message;
             DELVA_TRY(auto title, args.opt_string("title"));
             req.title = title.value_or("");
             DELVA_TRY(req.message, args.string("message"));
             DELVA_TRY(auto kind, args.opt_string("kind"));
             req.message_kind = kind.value_or("info");
             // An empty list is allowed: the dialog then shows a single OK.
             DELVA_TRY(req.buttons, args.strings("buttons"));
             return show_dialog(host, inv, std::move(req));
         }},

        // {url} -> null; the system's handler may take a moment: not on the event loop
        {"opener_open",
         [](Host& host, Invocation& inv, const CallArgs& args) -> BodyResult {
             DELVA_TRY(std::string url, args.string("url"));
             // The body returns before the task runs, so a failure of open_url can reach the page
             // only through the copied resolver.
             host.spawn([&host, url, resolver = inv.resolver]() mutable {
                 Status opened = host.open_url(url);
                 resolver.resolve(opened ? CallReply::success("null") : CallReply::failure_text(opened.error()));
             });
             return std::optional<std::string>();
         }},
        // {code?} -> null; asked first, answered second: whoever sees the answer can count on the exit
        {"process_exit",
         [](Host& host, Invocation&, const CallArgs& args) -> BodyResult {
             DELVA_TRY(auto code, args.opt_int("code"));
             std::int64_t c = code.value_or(0);
             // A code that does not fit an int becomes 1, a failure. Cast directly, 4294967296
             // would end up as 0 and report success.
             if (c < std::numeric_limits<int>::min() || c > std::numeric_limits<int>::max()) c = 1;
             host.exit(static_cast<int>(c));
             return std::optional<std::string>("null");
         }},
        {"process_restart",
         [](Host& host, Invocation&, const CallArgs&) -> BodyResult {
             host.restart();
             return std::optional<std::string>("null");
         }},
    };
    return table;
}

}  // namespace

bool Host::host_call(Invocation& inv, std::string_view name) {
    auto it = host_calls().find(name);
    // A name outside the table is offered to the backend. False from there means that it does not
    // know the name either, and the call is still unanswered.
    if (it == host_calls().end()) return backend_call_impl(inv, name);
    // Checked before the body runs, so a refused call has no effect. It still returns true: the
    // name was known and the call has its answer.
    if (!config_.permissions.allows(inv.window, "host", name)) {
        inv.resolver.resolve(CallReply::not_allowed(inv.command));
        return true;
    }
    // The CallArgs object lasts only for this statement. A body that hands work to a worker must
    // copy out the values it needs, as the dialog and opener calls do.
    BodyResult reply = it->second(*this, inv, CallArgs(inv));
    if (!reply) {
        inv.resolver.resolve(CallReply::failure_text(reply.error()));
    } else if (*reply) {
        // Reached only when the optional holds a result. If it is empty nothing is sent here,
        // because a worker holds the resolver.
        inv.resolver.resolve(CallReply::success(std::move(**reply)));
    }
    return true;
}

}  // namespace delva::host
