// The smoke run's third part: a file dragged onto the main web view as a file manager drags
// it (synthetic_drag.hpp), the drop's "text/uri-list" naming a percent-encoded non-ASCII file.
// The page must see "over" and then "drop" with the decoded path, and stay where it was.

#include "host/gtk/gtk_host_impl.hpp"
#include "host/gtk/synthetic_drag.hpp"

namespace delva::host::gtk {
namespace {

constexpr int kPollMs = 150;
// The 61st answer without a drop ends the check, after about 61 * 150 ms = 9.2 seconds plus the
// time the scripts take.
constexpr int kDropPolls = 60;

// "Atribuições €.xml" as a file manager escapes it.
constexpr std::string_view kDroppedUri = "file:///tmp/delva-smoke/Atribui%C3%A7%C3%B5es%20%E2%82%AC.xml\r\n";
// The literal is split before "es" because a hex escape takes every hex digit that follows:
// "\xB5es" would be read as \xB5e.
constexpr std::string_view kDroppedPath = "/tmp/delva-smoke/Atribui\xC3\xA7\xC3\xB5" "es \xE2\x82\xAC.xml";

// The page's address is kept beside the events, so that a later look can tell whether the drop
// made the web view go elsewhere.
constexpr std::string_view kListenDrops = R"JS(
window.__delvaSmokeDrops = { events: [], href: location.href };
window.__DELVA_HOST__.listen("file-drop", (p) => window.__delvaSmokeDrops.events.push(p));
)JS";
// Answers a string because evaluate() passes on string results only; an object would arrive as
// empty text.
constexpr std::string_view kSeenDrops =
    "JSON.stringify({events: window.__delvaSmokeDrops.events, same_page: location.href === window.__delvaSmokeDrops.href})";

}  // namespace

// Takes over from finish_shell_check. A run that has already failed, or has lost its main window,
// goes straight to finish_smoke with the report as it stands.
void GtkHost::check_drop(bool ok, std::string report) {
    Window* main = find("main");
    if (!ok || main == nullptr) {
        finish_smoke(ok, report);
        return;
    }
    smoke_drop_ = {};
    smoke_drop_.report = std::move(report);
    // The drag begins in the script's callback, once the listener is in place; started earlier,
    // its first events could be lost.
    evaluate(this, main->view, kListenDrops, [](GtkHost* host, std::string) { host->begin_smoke_drag(); });
}

void GtkHost::begin_smoke_drag() {
    Window* main = find("main");
    if (main == nullptr) return finish_drop_check("the main window went");
    // Over a point well inside the web view, away from its top-left corner.
    GtkAllocation allocation;
    gtk_widget_get_allocation(GTK_WIDGET(main->view), &allocation);
    int x = allocation.width / 3;
    int y = allocation.height / 2;
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(main->view));
    // Widget coordinates are multiplied by the scale factor to give the position expected from the
    // page. In a view 1200 by 800 at scale 2, x is 400 and y is 400, so the drop is expected at
    // (804, 800).
    smoke_drop_.expected_x = (x + 2) * scale;  // where the second motion, and the drop, are
    smoke_drop_.expected_y = y * scale;
    // An empty failure means the drag was carried out; what the page saw of it is then polled for,
    // since its events arrive later.
    synthetic_file_drag(GTK_WIDGET(main->view), x, y, std::string(kDroppedUri), [this](const std::string& failure) {
        if (!failure.empty()) return finish_drop_check(failure);
        smoke_drop_.polls = 0;
        g_timeout_add(kPollMs, on_smoke_drop_poll, this);
    });
}

// Runs once per timer: it asks the page for its events and returns G_SOURCE_REMOVE. The answer's
// callback sets the next timer if needed, so two questions are never under way together.
gboolean GtkHost::on_smoke_drop_poll(gpointer data) {
    auto* host = static_cast<GtkHost*>(data);
    Window* main = host->find("main");
    if (main == nullptr) {
        host->finish_drop_check("the main window went");
        return G_SOURCE_REMOVE;
    }
    evaluate(host, main->view, kSeenDrops, [](GtkHost* host, std::string seen) {
        auto& d = host->smoke_drop_;
        // Kept before it is judged, so the report shows the page's last answer even when the check
        // gives up.
        d.seen = seen;
        auto parsed = json::parse(seen);
        const json::Value* events = parsed && parsed->is_object() ? parsed->find("events") : nullptr;
        const json::Value* dropped = nullptr;
        bool over = false;
        if (events != nullptr && events->is_array()) {
            for (const json::Value& e : events->as_array()) {
                const json::Value* phase = e.is_object() ? e.find("phase") : nullptr;
                if (phase == nullptr || !phase->is_string()) continue;
                // "over" counts only while no drop has been seen: the phases "over", "drop" pass,
                // but "drop", "over" leave it false.
                if (phase->as_string() == "over" && dropped == nullptr) over = true;
                // Points into parsed, which lives until the end of this callback. With several
                // drops the last one is examined.
                if (phase->as_string() == "drop") dropped = &e;
            }
        }
        if (dropped == nullptr) {
            if (++d.polls > kDropPolls) return host->finish_drop_check("no drop reached the page");
            g_timeout_add(kPollMs, on_smoke_drop_poll, host);
            return;
        }
        std::string failure;
        const json::Value* paths = dropped->find("paths");
        const json::Value* position = dropped->find("position");
        // Reading parsed needs no test here: a drop was found, so it holds an object.
        const json::Value* same_page = parsed->find("same_page");
        // Exactly one path, equal byte for byte: a leftover "\r\n", an extra entry or a remaining
        // "%C3" fails it.
        bool path_ok = paths != nullptr && paths->is_array() && paths->as_array().size() == 1 &&
                       paths->as_array()[0].is_string() && paths->as_array()[0].as_string() == kDroppedPath;
        // The comparison is exact, so a position one pixel off fails.
        bool position_ok = position != nullptr && position->is_object() && position->find("x") != nullptr &&
                           position->find("y") != nullptr && position->find("x")->is_number() &&
                           position->find("y")->is_number() &&
                           position->find("x")->as_float() == d.expected_x &&
                           position->find("y")->as_float() == d.expected_y;
        // Only the first failure is named, in this order; the rest can be read from the events in
        // the report.
        if (!over) failure = "no \"over\" before the drop";
        else if (!path_ok) failure = "the dropped path was not decoded";
        else if (!position_ok) failure = fmt::format("the drop's position is not ({}, {})", d.expected_x, d.expected_y);
        else if (same_page == nullptr || !same_page->is_bool() || !same_page->as_bool()) failure = "the web view navigated";
        host->finish_drop_check(failure);
    });
    return G_SOURCE_REMOVE;
}

// Ends the third part. The verdict is the absence of a failure here alone, which suffices because
// check_drop goes on only when the earlier parts passed.
void GtkHost::finish_drop_check(const std::string& failure) {
    auto& d = smoke_drop_;
    // Empty text is not JSON, so "null" stands in when the page never answered.
    auto seen = json::parse(d.seen.empty() ? "null" : d.seen);
    json::Value::ObjectStorage drop;
    drop.push_back({"seen", seen ? *seen : json::Value::null(), {}});
    if (!failure.empty()) drop.push_back({"failure", json::Value::string(failure), {}});
    std::string report = d.report;
    // The shell check's report is an object: the drop's part goes in as one more member.
    if (!report.empty() && report.back() == '}') {
        // The closing brace is removed and put back after the new member: {"check":1,"shell":2}
        // becomes {"check":1,"shell":2,"drop":{...}}. The leading comma needs an object that
        // already has a member, as finish_shell_check builds.
        report.pop_back();
        report += ",\"drop\":" + json::write_compact(json::Value::object(std::move(drop))) + "}";
    }
    finish_smoke(failure.empty(), report);
}

}  // namespace delva::host::gtk
