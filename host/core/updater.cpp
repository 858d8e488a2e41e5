/*
 * Looks for a newer release at the configured endpoints and downloads its package with a checked
 * signature. endpoint_url fills in the address, ask_endpoint fetches and reads one offer, and
 * check_for_update goes through the endpoints until one answers. The plug-in runs both commands as
 * tasks on the host; they share an UpdaterState, where a check leaves the offer that a later
 * install picks up. download_verified hands out the package bytes only once the signature matches.
 */
#include "host/core/updater.hpp"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>

#include "host/core/log.hpp"
#include "host/core/minisign.hpp"
#include "host/core/web_request.hpp"
#include "models/json.hpp"

namespace delva::host {
namespace {

// Update packages are installers, far larger than the service's answers.
constexpr std::size_t kMaxPackageBytes = 1u << 30;

// Continues after the inserted text, so a replacement that contains the placeholder is not
// expanded again. `from` must not be empty: it would match at every position and the loop would
// not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// With the default target and arch and version 4.2.0, "{{target}}/{{arch}}/{{current_version}}"
// becomes "linux/x86_64/4.2.0". The values go in as they are, without percent-encoding.
std::string endpoint_url(const UpdaterConfig& config, const std::string& endpoint) {
    std::string url = replace_all(endpoint, "{{target}}", config.target);
    url = replace_all(std::move(url), "{{arch}}", config.arch);
    return replace_all(std::move(url), "{{current_version}}", config.current_version);
}

// Requests reach only the host of the endpoint the offer came from, over https.
WebRequestPolicy policy_for(const UpdaterConfig& config, std::string_view url) {
    WebRequestPolicy policy = WebRequestPolicy::for_service(url);
    policy.ca_file = config.ca_file;
    return policy;
}

Result<UpdateOffer> read_offer(std::string_view body) {
    auto parsed = json::parse(body);
    if (!parsed || !parsed->is_object()) return fail(std::string("resposta do servidor de actualizações ilegível"));
    UpdateOffer offer;
    // Copies one string member into the offer. An optional member may be absent or null and leaves
    // `out` untouched; any other non-string value is an error, even for an optional one.
    auto text = [&](std::string_view key, std::string& out, bool required) -> Status {
        const json::Value* v = parsed->find(key);
        if (v != nullptr && v->is_string()) {
            out = v->as_string();
            return {};
        }
        if (!required && (v == nullptr || v->is_null())) return {};
        return fail(fmt::format("resposta do servidor de actualizações sem `{}`", key));
    };
    DELVA_TRY_VOID(text("version", offer.version, true));
    DELVA_TRY_VOID(text("notes", offer.notes, false));
    DELVA_TRY_VOID(text("pub_date", offer.pub_date, false));
    DELVA_TRY_VOID(text("url", offer.url, true));
    DELVA_TRY_VOID(text("signature", offer.signature, true));
    return offer;
}

Result<std::optional<UpdateOffer>> ask_endpoint(const UpdaterConfig& config, const std::string& url) {
    WebRequest request;
    request.url = url;
    request.headers = {{"Accept", "application/json"}};
    DELVA_TRY(WebResponse response, perform_web_request(request, policy_for(config, url)));
    // There are two ways to learn that nothing is new: status 204, or an offer whose version is
    // not above the running one.
    if (response.status == 204) return std::optional<UpdateOffer>();
    if (response.status != 200) {
        return fail(fmt::format("o servidor de actualizações respondeu {}", response.status));
    }
    DELVA_TRY(UpdateOffer offer, read_offer(response.body));
    auto offered = read_version(offer.version);
    if (!offered) return fail(fmt::format("versão inválida no servidor de actualizações: {}", offer.version));
    auto current = read_version(config.current_version);
    // Arrays compare number by number, so 4.10.0 is above 4.9.9, while 4.3.0-beta equals 4.3.0 and
    // is not offered over it. If the current version cannot be read, a readable offer counts as
    // newer.
    if (current && *offered <= *current) return std::optional<UpdateOffer>();
    return std::optional<UpdateOffer>(std::move(offer));
}

// The page is not given the url or the signature; an install takes those from the state, not from
// the page.
std::string offer_json(const UpdaterConfig& config, const UpdateOffer& offer) {
    json::Value::ObjectStorage out;
    out.push_back({"currentVersion", json::Value::string(config.current_version), {}});
    out.push_back({"version", json::Value::string(json::repair_utf8(offer.version)), {}});
    out.push_back({"date", offer.pub_date.empty() ? json::Value::null() : json::Value::string(json::repair_utf8(offer.pub_date)), {}});
    out.push_back({"body", json::Value::string(json::repair_utf8(offer.notes)), {}});
    return json::write_compact(json::Value::object(std::move(out)));
}

std::string progress_json(std::string_view event, std::string_view member, std::optional<std::int64_t> value) {
    json::Value::ObjectStorage out;
    out.push_back({"event", json::Value::string(std::string(event)), {}});
    // An empty `member` writes the event alone; a member without a value is written as null.
    if (!member.empty()) out.push_back({std::string(member), value ? json::Value::integer(*value) : json::Value::null(), {}});
    return json::write_compact(json::Value::object(std::move(out)));
}

struct UpdaterState {
    std::mutex mutex;
    std::optional<UpdateOffer> pending;  // the offer of the last check that found one
    std::atomic<bool> installing{false};
};

}  // namespace

// Reads "v4.3.0-beta" as {4, 3, 0}. "4.2" is refused, as the third round finds no dot, and so is a
// number beyond 64 bits, which from_chars reports through ec.
std::optional<std::array<std::uint64_t, 3>> read_version(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    std::array<std::uint64_t, 3> parts{};
    for (std::size_t i = 0; i < 3; ++i) {
        if (i > 0) {
            if (text.empty() || text.front() != '.') return std::nullopt;
            text.remove_prefix(1);
        }
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parts[i]);
        if (ec != std::errc() || end == text.data()) return std::nullopt;
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    }
    return parts;
}

Result<std::optional<UpdateOffer>> check_for_update(const UpdaterConfig& config) {
    if (config.endpoints.empty()) return fail(std::string("não há servidor de actualizações configurado"));
    std::string last_error;
    for (const auto& endpoint : config.endpoints) {
        auto answer = ask_endpoint(config, endpoint_url(config, endpoint));
        // Any answer ends the search, "no update" included; later endpoints are asked only after
        // an error, and the last error is the one reported.
        if (answer) return answer;
        last_error = answer.error();
    }
    return fail(std::move(last_error));
}

Result<std::string> download_verified(const UpdaterConfig& config, const UpdateOffer& offer,
                                      const std::function<void(std::int64_t, std::size_t)>& on_chunk) {
    // Both are read before the download, so a broken key or signature costs no transfer.
    DELVA_TRY(MinisignPublicKey key, read_minisign_public_key(config.public_key));
    DELVA_TRY(MinisignSignature signature, read_minisign_signature(offer.signature));
    // A package signed with another key is not worth its download.
    if (signature.key_id != key.key_id) DELVA_TRY_VOID(verify_minisign({}, signature, key));
    // The package comes from the update server's host only.
    WebRequestPolicy policy;
    // Stops at the first endpoint whose scope holds the package URL. If none does, the last policy
    // stays and perform_web_request refuses the URL with its own check.
    for (const auto& endpoint : config.endpoints) {
        policy = policy_for(config, endpoint_url(config, endpoint));
        if (check_web_request_url(offer.url, policy)) break;
    }
    WebRequest request;
    request.url = offer.url;
    request.max_body_bytes = kMaxPackageBytes;
    request.on_body_chunk = on_chunk;
    DELVA_TRY(WebResponse response, perform_web_request(request, policy));
    if (response.status != 200) {
        return fail(fmt::format("o servidor de actualizações respondeu {} ao descarregar", response.status));
    }
    // The check needs the whole body, so the package is held in memory up to kMaxPackageBytes and
    // nothing is returned before it passes.
    DELVA_TRY_VOID(verify_minisign(response.body, signature, key));
    return std::move(response.body);
}

// `host` is captured by reference and must outlive the handler and its tasks; config and state are
// shared pointers, so a task still running keeps them alive. The handler returns true when it took
// the command.
PluginHandler make_updater_plugin(Host& host, UpdaterConfig config) {
    auto shared = std::make_shared<const UpdaterConfig>(std::move(config));
    auto state = std::make_shared<UpdaterState>();
    return [&host, shared, state](Invocation& inv) -> bool {
        std::string_view command = inv.command;
        if (auto bar = command.find('|'); bar != std::string_view::npos) command = command.substr(bar + 1);
        Resolver resolver = inv.resolver;
        if (command == "check") {
            host.spawn([shared, state, resolver]() mutable {
                auto offer = check_for_update(*shared);
                if (!offer) return resolver.resolve(CallReply::failure_text(offer.error()));
                std::lock_guard lock(state->mutex);
                // A check that succeeds replaces the slot, also with none, so an offer since
                // withdrawn is forgotten; a failed check leaves it.
                state->pending = *offer;
                resolver.resolve(CallReply::success(*offer ? offer_json(*shared, **offer) : "null"));
            });
            return true;
        }
        if (command == "download_and_install") {
            // exchange tests and sets in one step, so of two calls arriving together one alone
            // goes on.
            if (state->installing.exchange(true)) {
                resolver.resolve(CallReply::failure_text(kInstallRunningText));
                return true;
            }
            host.spawn([&host, shared, state, resolver, window = inv.window]() mutable {
                // Clears the flag on every path out of the task, the early returns included.
                struct Done {
                    UpdaterState& s;
                    ~Done() { s.installing = false; }
                } done{*state};
                std::optional<UpdateOffer> offer;
                {
                    std::lock_guard lock(state->mutex);
                    offer = state->pending;
                }
                // Without a stored offer the install makes its own check; what it finds is used
                // here and not stored.
                if (!offer) {
                    auto checked = check_for_update(*shared);
                    if (!checked) return resolver.resolve(CallReply::failure_text(checked.error()));
                    if (!*checked) return resolver.resolve(CallReply::failure_text("não há actualização disponível"));
                    offer = std::move(*checked);
                }
                auto emit = [&](const std::string& payload) {
                    if (auto s = host.emit_to(window, "updater-progress", payload); !s) {
                        log::warn("delva", "evento updater-progress: {}", s.error());
                    }
                };
                bool started = false;
                // Runs inside download_verified, before the signature is checked, so Progress
                // events say nothing about the package being good. The first piece also sends
                // Started, with null when the length is unknown (-1).
                auto on_chunk = [&](std::int64_t length, std::size_t chunk) {
                    if (!started) {
                        started = true;
                        emit(progress_json("Started", "contentLength",
                                           length >= 0 ? std::optional<std::int64_t>(length) : std::nullopt));
                    }
                    emit(progress_json("Progress", "chunkLength", static_cast<std::int64_t>(chunk)));
                };
                auto package = download_verified(*shared, *offer, on_chunk);
                if (!package) return resolver.resolve(CallReply::failure_text(package.error()));
                // An empty body produces no piece; Started is sent here so that it still precedes
                // Finished.
                if (!started) emit(progress_json("Started", "contentLength", 0));
                emit(progress_json("Finished", "", std::nullopt));
                log::warn("delva", "actualização {} verificada; instalação no lugar indisponível nesta plataforma",
                          offer->version);
                resolver.resolve(CallReply::failure_text(kInstallNotPossibleText));
            });
            return true;
        }
        return false;
    };
}

}  // namespace delva::host
