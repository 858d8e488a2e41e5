#pragma once

// Scripted dialogs for test runs: the JSON forms in which a test queues the answers of the next
// native dialogs and reads back what was asked. The web backend takes them under --test-hooks,
// the desktop backend under --test-automation; a normal run never scripts a dialog.

#include "host/core/host.hpp"

namespace delva::host {

// A request as a test sees it: {"kind", "title", "filters", "defaultPath", "multiple",
// "message", "messageKind", "buttons"}.
json::Value dialog_request_json(const DialogRequest& request);

// One queued answer: null (cancelled), a path or button label, an array of paths, or
// {"paths"?, "button"?, "cancelled"?}.
Result<DialogAnswer> scripted_dialog_answer(const json::Value& v);

// A whole queue: an array of answers, or {"answers": [...]}.
Result<std::vector<DialogAnswer>> scripted_dialog_answers(const json::Value& v);

}  // namespace delva::host
