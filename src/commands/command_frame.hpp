#pragma once

// The command frame every application command shares: arguments read by key with the frame's
// failure texts, the managed state, the body, and the answer as compact JSON or a failure
// text. A command family registers its commands in a CommandTable; the dispatcher matches
// names against the table and runs the frame on a worker.
//
//   void register_history_commands(CommandTable& table) {
//       table.add("checkpoint", [](CommandCall& call) -> CommandResult {
//           DELVA_TRY(auto label, call.arg<std::string>("label"));
//           return reply(checkpoint(call.app_state(), label));   // any record: to_compact
//       });
//   }

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/host.hpp"
#include "models/json.hpp"
#include "models/json_record.hpp"
#include "util/result.hpp"
#include "util/work_queue.hpp"

namespace delva {
struct AppState;
}

namespace delva::commands {

// Success: the answer's compact JSON ("null" for none). Failure: the failure text (made into
// a JSON string by the frame).
using CommandResult = Result<std::string, std::string>;

inline CommandResult reply_null() { return std::string("null"); }
template <class T>
CommandResult reply(const T& value) {
    return json::to_compact(value);
}

// Lists of tens of thousands of records (the property list above all) are written in ranges
// on `workers` threads and the ranges joined. Compact JSON carries no layout from one item to
// the next, so the text is the one a single writer gives.
inline constexpr std::size_t kReplyRange = 8192;

// Items [begin, end) as a compact JSON array.
template <class T>
std::string compact_range(const std::vector<T>& items, std::size_t begin, std::size_t end) {
    json::Writer w(false);
    w.begin_array();
    for (std::size_t i = begin; i < end; ++i) json::write(w, items[i]);
    w.end_array();
    return w.take();
}

template <class T>
std::string compact_list_in_ranges(const std::vector<T>& items, unsigned workers) {
    workers = static_cast<unsigned>(std::min<std::size_t>(workers, items.size() / kReplyRange));
    if (workers < 2) return json::to_compact(items);
    std::vector<std::string> ranges((items.size() + kReplyRange - 1) / kReplyRange);
    {
        WorkQueue queue(workers);
        for (std::size_t r = 0; r < ranges.size(); ++r) {
            queue.push([&items, &ranges, r] {
                ranges[r] = compact_range(items, r * kReplyRange, std::min(items.size(), (r + 1) * kReplyRange));
            });
        }
        queue.wait();
    }
    std::size_t size = 1;
    for (const std::string& text : ranges) size += text.size() - 1;
    std::string out;
    out.reserve(size);
    out.push_back('[');
    for (std::size_t r = 0; r < ranges.size(); ++r) {
        if (r > 0) out.push_back(',');
        out.append(ranges[r], 1, ranges[r].size() - 2);  // without its brackets
        std::string().swap(ranges[r]);
    }
    out.push_back(']');
    return out;
}

template <class T>
CommandResult reply(const std::vector<T>& items) {
    return compact_list_in_ranges(items, host::default_worker_count());
}

// The pieces of a list's compact JSON, made as they are asked for. A piece holds up to
// kPieceItems items and up to kPieceBytes of text, whichever comes first; an item whose text
// alone passes kPieceBytes is a piece by itself. A piece made and not yet sent stays in memory
// for as long as its reader takes, and one that stops reading holds it until it is cut off:
// bounded by its items alone, a piece of 1,024 values of a megabyte would be a gigabyte. The
// pieces are made in batches of up to `workers` ranges of kPieceItems items, the first piece
// of each range on a thread of its own. Holds the list (a stored value, which no one changes)
// until the last piece is given.
inline constexpr std::size_t kPieceItems = 1024;
inline constexpr std::size_t kPieceBytes = std::size_t{256} << 10;  // 256 KiB

// The threads for one batch of pieces while it is made: `workers` shared among the batches
// being made at the same moment, so that many answers written at once do not each start a
// thread per core.
class PieceThreads {
public:
    explicit PieceThreads(unsigned workers);
    ~PieceThreads();
    PieceThreads(const PieceThreads&) = delete;
    PieceThreads& operator=(const PieceThreads&) = delete;
    unsigned count() const { return count_; }

private:
    unsigned count_;
};

// A piece of a list's text and its items [begin, end). Laid end to end the pieces are the
// list's text: "[a,b" at the start, ",c,d" in the middle, ",e]" at the end.
struct ListPiece {
    std::string text;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The piece that starts at item `begin` and ends by `end`: its first item, then as many as
// keep it within kPieceBytes. The item that would take it past is written again at the start
// of the next piece: kept, a long one would be held beside this piece for as long as its
// reader takes to read it.
template <class T>
ListPiece write_list_piece(const std::vector<T>& items, std::size_t begin, std::size_t end) {
    json::Writer w(false);
    w.begin_array();
    std::size_t at = begin;
    std::size_t kept = 1;  // of the text, what stays in this piece: its bracket and its items
    for (; at < end && at - begin < kPieceItems; ++at) {
        json::write(w, items[at]);
        const std::size_t closing = at + 1 == items.size() ? 1 : 0;
        if (at > begin && w.text().size() + closing > kPieceBytes) break;
        kept = w.text().size();
        if (kept + closing > kPieceBytes) {
            ++at;
            break;
        }
    }
    std::string text = w.take();
    // Copied out, the piece does not keep the room the item past the bound took.
    if (kept < text.size()) text = text.substr(0, kept);
    if (begin > 0) text.front() = ',';
    if (at == items.size()) text.push_back(']');
    return ListPiece{std::move(text), begin, at};
}

template <class T>
host::AnswerPieces list_in_pieces(std::shared_ptr<const std::vector<T>> items, unsigned workers) {
    struct Making {
        std::shared_ptr<const std::vector<T>> items;
        std::size_t next = 0;        // the first item of the next piece to give
        std::deque<ListPiece> made;  // made and not given, in the list's order
        bool ended = false;
    };
    auto making = std::make_shared<Making>();
    making->items = std::move(items);
    return [making, workers = std::max(workers, 1u)](std::string& piece) {
        Making& m = *making;
        const std::vector<T>& list = *m.items;
        if (m.ended) return false;
        if (list.empty()) {
            m.ended = true;
            piece = "[]";
            return true;
        }
        if (m.made.empty()) {
            // As many ranges as this batch has threads: the fewer it has, the fewer it holds.
            const PieceThreads threads(workers);
            const std::size_t ranges =
                std::min<std::size_t>(threads.count(), (list.size() - m.next + kPieceItems - 1) / kPieceItems);
            m.made.resize(ranges);
            run_each(threads.count(), ranges, [&](std::size_t r) {
                const std::size_t begin = m.next + r * kPieceItems;
                m.made[r] = write_list_piece(list, begin, std::min(list.size(), begin + kPieceItems));
            });
        } else if (m.made.front().begin != m.next) {
            // The range before stopped short where its text reached the bound: the rest of it
            // comes first, a piece at a time.
            m.made.push_front(write_list_piece(list, m.next, m.made.front().begin));
        }
        piece = std::move(m.made.front().text);
        m.next = m.made.front().end;
        m.made.pop_front();
        m.ended = m.next == list.size();
        return true;
    };
}

class CommandCall {
public:
    CommandCall(host::Host& host, host::Invocation& inv) : host_(host), inv_(inv) {}

    const std::string& name() const { return inv_.command; }
    const std::string& window() const { return inv_.window; }
    host::Host& host() { return host_; }

    // A required argument: "command {} missing required key {}" when absent,
    // "invalid args `{}` for command `{}`: {}" when of the wrong type (null included).
    template <class T>
    Result<T, std::string> arg(std::string_view key) const;

    // An optional argument: missing or null is none; a wrong type fails as above.
    template <class T>
    Result<std::optional<T>, std::string> opt_arg(std::string_view key) const;

    // A file path: a string argument, refused when it holds U+0000 (the system would end the
    // path there, so the file reached and the path recorded would differ).
    Result<std::string, std::string> path(std::string_view key) const;
    Result<std::optional<std::string>, std::string> opt_path(std::string_view key) const;
    // A list of file paths, each refused as above.
    Result<std::vector<std::string>, std::string> paths(std::string_view key) const;

    // The answer in pieces instead of the body's text, for a caller that takes it so
    // (answers_in_pieces); the body then returns an empty text.
    bool answers_in_pieces() const { return inv_.answer_in_pieces; }
    void answer_in_pieces(host::AnswerPieces pieces) { pieces_ = std::move(pieces); }
    host::AnswerPieces take_answer_pieces() { return std::move(pieces_); }

    // The shared application state (managed by the host at start-up).
    AppState& app_state();
    std::shared_ptr<AppState> app_state_ptr();

    // Any other managed state (MenuPrefsState, PendingOpenFiles…). When the host does not
    // manage it the call fails with the host's text naming the command and `parameter`.
    template <class T>
    T& state(std::string_view parameter = "state");

private:
    host::Host& host_;
    host::Invocation& inv_;
    host::AnswerPieces pieces_;
};

// A stored list (the property list, the search results) answered from the stored value
// itself. A caller that writes the answer out as it comes gets it in pieces made while they
// are sent, so that each of many such callers at once holds a piece of the text, never the
// whole of it (of a hundred megabytes for the large library's properties); the others get it
// whole, as reply() makes it.
template <class T>
CommandResult reply_stored(CommandCall& call, std::shared_ptr<const std::vector<T>> items) {
    if (!call.answers_in_pieces()) return reply(*items);
    call.answer_in_pieces(list_in_pieces(std::move(items), host::default_worker_count()));
    return std::string();
}

// Thrown by CommandCall::state() and app_state() when the host does not manage that state;
// the frame answers its text: "state not managed for field `{}` on command `{}`. You must
// call `.manage()` before using this command".
class StateNotManaged : public std::runtime_error {
public:
    StateNotManaged(std::string_view command, std::string_view parameter);
};

using CommandBody = std::function<CommandResult(CommandCall&)>;

class CommandTable {
public:
    // Runs on a worker (every command but take_open_files).
    void add(std::string name, CommandBody body);
    // Runs at once on the event-loop thread (take_open_files only).
    void add_sync(std::string name, CommandBody body);

    struct Entry {
        CommandBody body;
        bool sync = false;
    };
    const Entry* find(std::string_view name) const;
    std::size_t size() const { return entries_.size(); }
    // Every registered name, in byte order.
    std::vector<std::string> names() const;

private:
    std::map<std::string, Entry, std::less<>> entries_;
};

// Runs the frame for one invocation and delivers its answer through the resolver: the
// body's compact JSON, or its failure text as a JSON string. An exception escaping the body
// becomes a failure text too, never a crash.
void run_frame(host::Host& host, host::Invocation& inv, const CommandBody& body);

}  // namespace delva::commands

#include "commands/command_frame_impl.hpp"
