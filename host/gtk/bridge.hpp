#pragma once

// The page side of the desktop bridge and the texts that cross it. Kept free of GTK and
// WebKit so that the tests can check the protocol without a display.
//
// Page -> native: window.webkit.messageHandlers.delva.postMessage(JSON text of
//   {"id": number | string, "name": command, "args": object}   or
//   {"id": ..., "name": command, "bytes": true}                 (the call carried raw bytes)
// Native -> page: scripts calling window.__DELVA_HOST__._reply(id, ok, value) and
// window.__DELVA_HOST__._event(name, payload), values inserted as JSON literals.

#include <fmt/core.h>

#include <string>
#include <string_view>

#include "models/json.hpp"
#include "util/result.hpp"

namespace delva::host::gtk {

// Defines window.__DELVA_HOST__ = { kind: "gtk", invoke(name, args) -> Promise,
// listen(event, handler) -> unlisten }. The handler gets (payload, eventName). Run at document
// start in the top frame of every page of ours, before the page's own scripts.
inline constexpr std::string_view kBridgeScript = R"JS((function () {
  "use strict";
  if (window.__DELVA_HOST__) return;
  var post = function (text) { window.webkit.messageHandlers.delva.postMessage(text); };
  var pending = new Map();
  var listeners = new Map();
  var next = 1;
  // Events sent after the document loaded but before the page listens for anything (the launch
  // files at start-up) are held until it does, as the web backend holds a window's events until
  // its stream connects. A close request is never held: when nobody listens, the window closes.
  var attached = false;
  var held = [];
  var kMaxHeld = 10000;
  var dispatch = function (name, payload) {
    var set = listeners.get(name);
    if (!set) return 0;
    var count = 0;
    Array.from(set).forEach(function (entry) {
      count++;
      try { entry.handler(payload, name); } catch (e) { console.error(e); }
    });
    return count;
  };
  var isBytes = function (a) { return a instanceof ArrayBuffer || ArrayBuffer.isView(a); };
  var host = {
    kind: "gtk",
    invoke: function (name, args) {
      return new Promise(function (resolve, reject) {
        var id = next++;
        var text;
        try {
          text = isBytes(args)
            ? JSON.stringify({ id: id, name: String(name), bytes: true })
            : JSON.stringify({ id: id, name: String(name), args: args === undefined ? {} : args });
        } catch (e) {
          reject(String(e && e.message || e));
          return;
        }
        pending.set(id, { resolve: resolve, reject: reject });
        try {
          post(text);
        } catch (e) {
          pending.delete(id);
          reject(String(e && e.message || e));
        }
      });
    },
    listen: function (event, handler) {
      var name = String(event);
      var set = listeners.get(name);
      if (!set) { set = new Set(); listeners.set(name, set); }
      var entry = { handler: handler };
      set.add(entry);
      if (!attached) {
        // The page's first listen call: it wires the events it wants in the same task, so the
        // held ones go out after it, as a stream's held events do once it connects.
        attached = true;
        var early = held;
        held = [];
        queueMicrotask(function () {
          early.forEach(function (e) { dispatch(e[0], e[1]); });
        });
      }
      return function () { set.delete(entry); };
    }
  };
  Object.defineProperty(host, "_reply", {
    value: function (id, ok, value) {
      var call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (ok) call.resolve(value); else call.reject(value);
    }
  });
  // Answers how many handlers saw the event, so that a close request nobody listens to can
  // close the window.
  Object.defineProperty(host, "_event", {
    value: function (name, payload) {
      if (!attached && name !== "window-close-requested") {
        if (held.length < kMaxHeld) held.push([name, payload]);
        return 0;
      }
      return dispatch(name, payload);
    }
  });
  Object.freeze(host);
  Object.defineProperty(window, "__DELVA_HOST__", { value: host, enumerable: false });
})();
)JS";

// JSON is JavaScript except for U+2028 and U+2029 (line terminators in older engines' string
// literals): escape them so a JSON text can be pasted into a script as a literal.
inline std::string js_literal(std::string_view json_text) {
    std::string out;
    out.reserve(json_text.size());
    for (std::size_t i = 0; i < json_text.size(); ++i) {
        if (static_cast<unsigned char>(json_text[i]) == 0xE2 && i + 2 < json_text.size() &&
            static_cast<unsigned char>(json_text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(json_text[i + 2]) == 0xA8 ||
             static_cast<unsigned char>(json_text[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(json_text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out.push_back(json_text[i]);
        }
    }
    return out;
}

inline std::string reply_script(std::string_view id_json, bool ok, std::string_view value_json) {
    return fmt::format("window.__DELVA_HOST__._reply({}, {}, {});", js_literal(id_json),
                       ok ? "true" : "false", value_json.empty() ? "null" : js_literal(value_json));
}

// An expression (its value is the number of handlers that saw the event).
inline std::string event_script(std::string_view event, std::string_view payload_json) {
    std::string name;
    json::append_quoted(name, event);
    return fmt::format("window.__DELVA_HOST__._event({}, {})", js_literal(name),
                       payload_json.empty() ? "null" : js_literal(payload_json));
}

inline std::string non_object_args_text(std::string_view command) {
    return fmt::format("invalid args for command `{}`: the arguments must be a JSON object", command);
}

// One call as the page sent it. When `refusal` is set the call is answered with it at once.
struct BridgeCall {
    std::string id_json;  // the page's id, written back as a literal in the answer
    std::string command;
    json::Value args = json::Value::object();
    bool bytes_payload = false;
    std::string refusal;
};

// Fails (and the message is dropped) only when there is no id to answer to.
inline Result<BridgeCall> parse_bridge_call(std::string_view message) {
    auto parsed = json::parse(message);
    if (!parsed) return fail("bridge message is not JSON: " + parsed.error().to_string());
    json::Value& root = *parsed;
    if (!root.is_object()) return fail(std::string("bridge message is not an object"));
    const json::Value* id = root.find("id");
    if (id == nullptr || !(id->type() == json::Value::Type::Int || id->is_string())) {
        return fail(std::string("bridge message without a usable id"));
    }
    BridgeCall call;
    call.id_json = json::write_compact(*id);
    const json::Value* name = root.find("name");
    if (name == nullptr || !name->is_string()) {
        call.refusal = "invalid bridge message: the command name must be a text";
        return call;
    }
    call.command = name->as_string();
    const json::Value* bytes = root.find("bytes");
    const json::Value* args = root.find("args");
    if (bytes != nullptr && bytes->is_bool() && bytes->as_bool()) {
        call.bytes_payload = true;
    } else if (args == nullptr) {
        // invoke(name) without arguments: an empty argument object.
    } else if (args->is_object()) {
        call.args = *args;
    } else {
        call.refusal = non_object_args_text(call.command);
    }
    return call;
}

}  // namespace delva::host::gtk
