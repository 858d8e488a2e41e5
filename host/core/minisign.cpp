/*
 * Parses minisign public keys and signature files, and checks a package against them with
 * libsodium. Both readers accept a file as text or as Base64, pick out its lines and cut the
 * decoded bytes at fixed offsets into arrays. They check only the form; the cryptographic checks
 * are all in verify_minisign, which takes the two parsed structures. Every refusal comes back as a
 * failed result with a message.
 */
#include "host/core/minisign.hpp"

#include <sodium.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

#include "host/core/web_request.hpp"

namespace delva::host {
namespace {

bool init_sodium() {
    // sodium_init returns 0 the first time, 1 if already initialised and -1 on failure. The static
    // runs it once and remembers the outcome.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// The lines are views into the text, which must outlive them. Empty lines at the end are dropped
// so that a final newline doesn't alter the count: "a\r\nb\n\n" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

constexpr std::string_view kOtherKeyText = "a actualização foi assinada com outra chave";
constexpr std::string_view kUntrusted = "untrusted comment:";
// The trailing space belongs to the prefix: what follows it must be exactly the comment bytes that
// the global signature covers.
constexpr std::string_view kTrusted = "trusted comment: ";

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The file's text: given as is, or as the Base64 of the file.
std::optional<std::string> file_text(std::string_view text) {
    text = trim(text);
    if (starts_with(text, kUntrusted)) return std::string(text);
    auto decoded = base64_decode(text);
    // A bare key line decodes to bytes starting with "Ed", not to this header, so it ends in
    // nullopt and the public key reader takes it as the key line.
    if (decoded && starts_with(*decoded, kUntrusted)) return decoded;
    return std::nullopt;
}

// Copies N bytes without checking the length; the readers test the decoded size first.
template <std::size_t N>
void copy_into(std::array<unsigned char, N>& out, std::string_view bytes) {
    std::memcpy(out.data(), bytes.data(), N);
}

}  // namespace

Result<MinisignPublicKey> read_minisign_public_key(std::string_view text) {
    const auto refused = fail(std::string("chave pública de actualizações inválida"));
    std::string key_line;
    if (auto file = file_text(text)) {
        auto lines = lines_of(*file);
        if (lines.size() < 2) return refused;
        key_line = std::string(trim(lines[1]));
    } else {
        key_line = std::string(trim(text));
    }
    auto bytes = base64_decode(key_line);
    // 42 bytes: 2 of algorithm, 8 of key id and 32 of key.
    if (!bytes || bytes->size() != 42 || bytes->substr(0, 2) != "Ed") return refused;
    MinisignPublicKey key;
    copy_into(key.key_id, std::string_view(*bytes).substr(2, 8));
    copy_into(key.key, std::string_view(*bytes).substr(10, 32));
    return key;
}

Result<MinisignSignature> read_minisign_signature(std::string_view text) {
    const auto refused = fail(std::string("assinatura da actualização ilegível"));
    auto file = file_text(text);
    if (!file) return refused;
    auto lines = lines_of(*file);
    if (lines.size() != 4 || !starts_with(lines[2], kTrusted)) return refused;
    auto sig = base64_decode(trim(lines[1]));
    auto global = base64_decode(trim(lines[3]));
    // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature; the global signature is 64
    // bytes with no prefix.
    if (!sig || sig->size() != 74 || !global || global->size() != 64) return refused;
    std::string_view alg = std::string_view(*sig).substr(0, 2);
    if (alg != "Ed" && alg != "ED") return refused;
    MinisignSignature out;
    out.prehashed = alg == "ED";
    copy_into(out.key_id, std::string_view(*sig).substr(2, 8));
    copy_into(out.signature, std::string_view(*sig).substr(10, 64));
    // Not trimmed, because spaces at the end of the comment are signed too.
    out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    copy_into(out.global_signature, *global);
    return out;
}

Status verify_minisign(std::string_view data, const MinisignSignature& signature, const MinisignPublicKey& key) {
    if (!init_sodium()) return fail(std::string("não foi possível iniciar a verificação de assinaturas"));
    // Comparing ids first gives a wrong key its own message; the id itself proves nothing about
    // the data.
    if (signature.key_id != key.key_id) {
        return fail(std::string(kOtherKeyText));
    }
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    const auto* message = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t message_size = data.size();
    // For "ED" the signature is over the 64-byte hash, so that replaces the data as the message.
    if (signature.prehashed) {
        crypto_generichash(hash.data(), hash.size(), message, message_size, nullptr, 0);
        message = hash.data();
        message_size = hash.size();
    }
    if (crypto_sign_verify_detached(signature.signature.data(), message, message_size, key.key.data()) != 0) {
        return fail(std::string("a assinatura da actualização não confere"));
    }
    // The signed message is the 64 raw signature bytes followed by the comment, in that order,
    // which ties the comment to this signature.
    std::string global(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
    global += signature.trusted_comment;
    if (crypto_sign_verify_detached(signature.global_signature.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                    global.size(), key.key.data()) != 0) {
        return fail(std::string("o comentário de confiança da actualização não confere"));
    }
    return {};
}

}  // namespace delva::host
