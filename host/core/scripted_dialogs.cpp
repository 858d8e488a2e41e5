/*
 * Turns dialog requests into JSON for a test to read, and JSON from a test into the answers it
 * queues. scripted_dialog_answers unwraps the list and hands each item to scripted_dialog_answer,
 * which picks a reading by the item's JSON type. A wrong type comes back as an error that says
 * what was expected. No state is kept here.
 */
#include "host/core/scripted_dialogs.hpp"

namespace delva::host {
namespace {
std::string_view dialog_kind_name(DialogKind kind) {
    switch (kind) {
        case DialogKind::Open: return "open";
        case DialogKind::Save: return "save";
        case DialogKind::Folder: return "folder";
        case DialogKind::Message: return "message";
    }
    // Needed for a value that matches no case; it is then reported as an open dialog.
    return "open";
}

// Titles and paths may hold bytes that are not UTF-8, so the text is repaired before it enters the
// JSON.
json::Value str(std::string s) { return json::Value::string(json::repair_utf8(s)); }

}  // namespace

json::Value dialog_request_json(const DialogRequest& r) {
    json::Value::ArrayStorage filters;
    for (const auto& f : r.filters) {
        json::Value::ArrayStorage exts;
        for (const auto& e : f.extensions) exts.push_back(str(e));
        filters.push_back(json::Value::object({{"name", str(f.name), {}}, {"extensions", json::Value::array(std::move(exts)), {}}}));
    }
    json::Value::ArrayStorage buttons;
    for (const auto& b : r.buttons) buttons.push_back(str(b));
    return json::Value::object({
        {"kind", str(std::string(dialog_kind_name(r.kind))), {}},
        {"title", str(r.title), {}},
        {"filters", json::Value::array(std::move(filters)), {}},
        {"defaultPath", str(r.default_path), {}},
        {"multiple", json::Value::boolean(r.multiple), {}},
        {"message", str(r.message), {}},
        {"messageKind", str(r.message_kind), {}},
        {"buttons", json::Value::array(std::move(buttons)), {}},
    });
}

Result<DialogAnswer> scripted_dialog_answer(const json::Value& v) {
    DialogAnswer a;
    if (v.is_null()) return a;
    if (v.is_string()) {
        // A bare string does not say whether it is a path or a button label, so it fills both
        // fields.
        a.paths = {v.as_string()};
        a.button = v.as_string();
        a.cancelled = false;
        return a;
    }
    if (v.is_array()) {
        for (const auto& p : v.as_array()) {
            if (!p.is_string()) return fail("a dialog answer's paths must be strings");
            a.paths.push_back(p.as_string());
        }
        // An empty array means the dialog was dismissed; one path or more means it was answered.
        a.cancelled = a.paths.empty();
        return a;
    }
    if (v.is_object()) {
        // An object counts as answered unless it says otherwise: {} gives no paths and cancelled
        // false. "cancelled" is read last, so it wins even beside paths.
        a.cancelled = false;
        if (const auto* paths = v.find("paths")) {
            if (!paths->is_array()) return fail("\"paths\" must be an array of strings");
            for (const auto& p : paths->as_array()) {
                if (!p.is_string()) return fail("\"paths\" must be an array of strings");
                a.paths.push_back(p.as_string());
            }
        }
        if (const auto* button = v.find("button")) {
            if (!button->is_string()) return fail("\"button\" must be a string");
            a.button = button->as_string();
        }
        if (const auto* cancelled = v.find("cancelled")) {
            if (!cancelled->is_bool()) return fail("\"cancelled\" must be a boolean");
            a.cancelled = cancelled->as_bool();
        }
        return a;
    }
    return fail("a dialog answer is null, a string, an array of paths or an object");
}

Result<std::vector<DialogAnswer>> scripted_dialog_answers(const json::Value& v) {
    const json::Value* list = &v;
    // An object without "answers" leaves a null pointer here, which the next test must catch
    // before the dereference.
    if (v.is_object()) list = v.find("answers");
    if (list == nullptr || !list->is_array()) return fail(std::string("expected an array of dialog answers"));
    std::vector<DialogAnswer> answers;
    for (const auto& item : list->as_array()) {
        // One bad item fails the whole queue, so no shortened queue is returned.
        DELVA_TRY(DialogAnswer a, scripted_dialog_answer(item));
        answers.push_back(std::move(a));
    }
    return answers;
}

}  // namespace delva::host
