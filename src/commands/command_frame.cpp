/*
 * Runs a command's body and turns whatever comes of it, be it a value, a failure or an exception,
 * into one reply through the resolver. Bodies are registered by name in a CommandTable, and they
 * reach the shared state through CommandCall, which throws when the host does not manage it.
 */
#include "commands/command_frame.hpp"

#include <fmt/core.h>

#include <atomic>
#include <exception>

#include "host/core/log.hpp"
#include "state/app_state.hpp"

namespace delva::commands {

StateNotManaged::StateNotManaged(std::string_view command, std::string_view parameter)
    : std::runtime_error(fmt::format(
          "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
          parameter, command)) {}

// The temporary shared pointer is gone on return, so the reference relies on the host still
// holding the state. Work that may outlive that should keep app_state_ptr() instead.
AppState& CommandCall::app_state() { return *app_state_ptr(); }

std::shared_ptr<AppState> CommandCall::app_state_ptr() {
    std::shared_ptr<AppState> p = host_.state<AppState>();
    if (!p) throw StateNotManaged(name(), "state");
    return p;
}

void CommandTable::add(std::string name, CommandBody body) {
    // Registering a name again replaces the earlier entry, its sync flag included.
    entries_[std::move(name)] = Entry{std::move(body), false};
}

void CommandTable::add_sync(std::string name, CommandBody body) {
    entries_[std::move(name)] = Entry{std::move(body), true};
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& [name, entry] : entries_) out.push_back(name);
    return out;
}

namespace {
std::atomic<unsigned> g_piece_batches{0};
}  // namespace

PieceThreads::PieceThreads(unsigned workers) {
    // fetch_add gives the count before this batch: with 8 workers and 3 batches under way, this
    // one gets 8 / 4 = 2 threads. Batches already started keep their own count.
    const unsigned others = g_piece_batches.fetch_add(1);
    count_ = std::max(1u, workers / (others + 1));
}

PieceThreads::~PieceThreads() { g_piece_batches.fetch_sub(1); }

void run_frame(host::Host& host, host::Invocation& inv, const CommandBody& body) {
    CommandCall call(host, inv);
    CommandResult result = std::string("null");
    try {
        // Must precede the std::exception handler, which would also catch this type and answer
        // with the internal error text instead.
        result = body(call);
    } catch (const StateNotManaged& e) {
        result = fail(std::string(e.what()));
    } catch (const std::exception& e) {
        log::error("delva_lib::commands", "o comando {} terminou com uma exceção: {}", inv.command, e.what());
        result = fail(fmt::format("Erro interno no comando {}: {}", inv.command, e.what()));
    } catch (...) {
        log::error("delva_lib::commands", "o comando {} terminou com uma exceção desconhecida", inv.command);
        result = fail(fmt::format("Erro interno no comando {}", inv.command));
    }
    if (result) {
        // Pieces win over the body's text, which is empty in that case. They are looked at on
        // success only, so a body that sets them and then fails still answers with its failure.
        if (host::AnswerPieces pieces = call.take_answer_pieces()) {
            inv.resolver.resolve(host::CallReply::success_in_pieces(std::move(pieces)));
            return;
        }
        inv.resolver.resolve(host::CallReply::success(std::move(result).value()));
    } else {
        inv.resolver.resolve(host::CallReply::failure_text(result.error()));
    }
}

}  // namespace delva::commands
