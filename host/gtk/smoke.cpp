/*
 * Supplies a smoke run with its settings, the script that tests the page from inside, and the
 * picture of the screen taken at its end. The functions share no state and hand plain values to
 * their caller. The path that smoke_module_path picks is written into the script by
 * smoke_check_function, and the page answers with JSON text whose "ok" is true only when its list
 * of failures is empty. The environment is read on each call, and save_screenshot is meant for the
 * moment before the process exits.
 */
#include "host/gtk/smoke.hpp"

#include <gtk/gtk.h>

#include <cstdlib>

#include "host/core/assets.hpp"
#include "models/json.hpp"

namespace delva::host::gtk {

SmokeOptions smoke_options_from_env() {
    SmokeOptions options;
    const char* smoke = std::getenv("DELVA_SMOKE");
    // Unset, empty and exactly "0" leave the run off; other text turns it on, so "1" does and
    // "false" does too.
    options.enabled = smoke != nullptr && *smoke != '\0' && std::string_view(smoke) != "0";
    // getenv answers null for an unset variable, which must not be assigned to a std::string; the
    // path then stays empty, meaning no screenshot.
    if (const char* shot = std::getenv("DELVA_SMOKE_SCREENSHOT")) options.screenshot = shot;
    return options;
}

std::string smoke_module_path() {
    std::string any;
    for (const Asset& asset : embedded_assets()) {
        // A substring test, so "text/javascript; charset=utf-8" and "application/javascript" both
        // count as scripts.
        if (asset.mime.find("javascript") == std::string_view::npos) continue;
        if (asset.path.rfind("/_app/immutable/entry/", 0) == 0) return std::string(asset.path);
        // Only the first script outside the entry directory is remembered, while the loop goes on
        // looking for an entry script. With "/a.js" and then "/_app/immutable/entry/start.js", the
        // second is returned.
        if (any.empty()) any = asset.path;
    }
    return any.empty() ? std::string(kSmokeProbePath) : any;
}

std::string smoke_check_function(std::string_view module_path) {
    std::string module_literal;
    // Quoted as JSON, the path and the event name are valid JavaScript string literals, whatever
    // quotes or backslashes they hold.
    json::append_quoted(module_literal, module_path);
    std::string event_literal;
    json::append_quoted(event_literal, kSmokeEvent);
    std::string script = "const MODULE = " + module_literal + ";\nconst EVENT = " + event_literal + ";\n";
    // The listener is registered before the first await, so an event sent right after the script
    // starts is not missed. Each step catches its own error and adds it to the failures, so one
    // broken feature does not hide the others. Imports, requests and host calls are given 10
    // seconds each, as is the final wait for the event. The count in localStorage grows by one per
    // run, so "runs_before" shows whether storage outlived the previous one.
    script += R"JS(
const failures = [];
const report = {};
const check = (name, cond, detail) => { if (!cond) failures.push(detail === undefined ? name : name + ": " + detail); };
const within = (promise, ms, what) => Promise.race([
  promise,
  new Promise((_, reject) => setTimeout(() => reject(new Error(what + " timed out")), ms)),
]);
const text = (e) => typeof e === "string" ? e : String(e && e.message || e);
const host = window.__DELVA_HOST__;
if (!host) return JSON.stringify({ ok: false, failures: ["window.__DELVA_HOST__ is missing"], report });
const events = [];
const unlisten = host.listen(EVENT, (payload) => events.push(payload));

report.kind = host.kind;
report.url = location.href;
check("page served by the delva scheme", location.protocol === "delva:" && location.host === "app", location.href);
check("secure context", window.isSecureContext === true);
check("crypto.randomUUID", typeof crypto.randomUUID === "function" && crypto.randomUUID().length === 36);

try {
  await within(import(MODULE), 10000, "import");
  report.module = MODULE;
} catch (e) { check("module script " + MODULE, false, text(e)); }

try {
  const r = await within(fetch("/config.json"), 10000, "fetch");
  report.config_status = r.status;
  report.config_type = r.headers.get("content-type");
  const body = await r.json();
  check("fetch(\"/config.json\") answers a JSON object", r.ok && body !== null && typeof body === "object" && !Array.isArray(body), r.status);
} catch (e) { check("fetch(\"/config.json\")", false, text(e)); }

try {
  const r = await within(fetch("/settings"), 10000, "fetch");
  const body = await r.text();
  check("/settings falls back to index.html", r.ok && /<html/i.test(body), r.status);
} catch (e) { check("fetch(\"/settings\")", false, text(e)); }

try {
  const previous = Number(localStorage.getItem("delva_smoke_runs") || "0");
  localStorage.setItem("delva_smoke_runs", String(previous + 1));
  report.runs_before = previous;
  check("localStorage", localStorage.getItem("delva_smoke_runs") === String(previous + 1));
} catch (e) { check("localStorage", false, text(e)); }

try {
  report.app_version = await within(host.invoke("host:app_version", {}), 10000, "host:app_version");
  check("host:app_version answers a text", typeof report.app_version === "string" && report.app_version.length > 0, JSON.stringify(report.app_version));
} catch (e) { check("host:app_version", false, text(e)); }

try {
  report.open_files = await within(host.invoke("take_open_files"), 10000, "take_open_files");
  check("take_open_files answers a list", Array.isArray(report.open_files), JSON.stringify(report.open_files));
} catch (e) { check("take_open_files", false, text(e)); }

try {
  await within(host.invoke("delva_smoke_no_such_command", {}), 10000, "unknown command");
  check("an unknown command is rejected", false, "it was answered");
} catch (e) {
  report.unknown_command = e;
  check("an unknown command is rejected with a text", typeof e === "string" && e.includes("delva_smoke_no_such_command"), text(e));
}

try {
  await within(host.invoke("host:app_version", [1, 2]), 10000, "array arguments");
  check("arguments that are not an object are refused", false, "they were accepted");
} catch (e) { check("arguments that are not an object are refused with a text", typeof e === "string", text(e)); }

const deadline = Date.now() + 10000;
while (events.length === 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
report.event = events[0];
check("an event reaches its listener", events.length > 0 && events[0] === "line\u2028separator", JSON.stringify(events));
unlisten();

return JSON.stringify({ ok: failures.length === 0, failures, report });
)JS";
    return script;
}

bool save_screenshot(const std::string& path) {
    GdkWindow* root = gdk_get_default_root_window();
    if (root == nullptr) return false;
    // The pixbuf is a new reference owned here, hence the unref after saving.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    if (pixbuf == nullptr) return false;
    // The first nullptr declines the GError, so a failure is known only by the result; the second
    // ends the list of PNG options.
    gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    return saved;
}

}  // namespace delva::host::gtk
