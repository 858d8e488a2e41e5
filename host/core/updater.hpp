#pragma once

// The updater plug-in "updater" (calls "plugin:updater|NAME"):
//   check {}                 -> null, or {currentVersion, version, date, body}
//   download_and_install {}  -> downloads the offered package over https from the update
//       server's host (every redirect checked), sends the calling window "updater-progress"
//       events {event: "Started", contentLength}, {event: "Progress", chunkLength},
//       {event: "Finished"}, and verifies its minisign signature against the built-in public
//       key before anything is kept. Installing in place is not possible on this platform:
//       a verified package still ends in the failure kInstallNotPossibleText.
// The update server answers 204 when there is no update, else
// {version, notes, pub_date, url, signature} with the signature file (or its Base64).

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/host.hpp"
#include "util/result.hpp"

namespace delva::host {

struct UpdaterConfig {
    // Endpoints tried in order; "{{target}}", "{{arch}}" and "{{current_version}}" are filled in.
    std::vector<std::string> endpoints;
    std::string public_key;  // minisign public key: the Base64 of the ".pub" file
    std::string current_version;
    std::string target = "linux";
    std::string arch = "x86_64";
    std::string ca_file;  // certificate file to trust instead of the system's (tests)
};

struct UpdateOffer {
    std::string version;
    std::string notes;
    std::string pub_date;
    std::string url;
    std::string signature;
};

inline constexpr std::string_view kInstallNotPossibleText =
    "A actualização foi descarregada e verificada, mas não pode ser instalada automaticamente nesta "
    "plataforma. Instale a nova versão manualmente.";
inline constexpr std::string_view kInstallRunningText = "Já está em curso uma actualização.";

// The three numbers of "4.2.0", "v4.3.0-beta" (anything after them is ignored); none when
// the text does not begin so.
std::optional<std::array<std::uint64_t, 3>> read_version(std::string_view text);

// Asks the endpoints; none when no newer version is offered.
Result<std::optional<UpdateOffer>> check_for_update(const UpdaterConfig& config);

// Downloads the offer's package and verifies its signature; gives the verified bytes.
// `on_chunk` sees the announced length (-1 when none) and each piece's size.
Result<std::string> download_verified(const UpdaterConfig& config, const UpdateOffer& offer,
                                      const std::function<void(std::int64_t, std::size_t)>& on_chunk);

PluginHandler make_updater_plugin(Host& host, UpdaterConfig config);

}  // namespace delva::host
