#pragma once

// Signatures of update packages in minisign's format: a public key line "Ed" + key id + key, and
// a signature file of an untrusted comment, the signature ("Ed" over the data, "ED" over its
// BLAKE2b-512 hash), a trusted comment and the global signature over the signature and that
// comment. A package is accepted only when the key id, the signature and the global signature
// all hold.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace delva::host {

struct MinisignPublicKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false;  // "ED"
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 64> signature{};
    std::string trusted_comment;
    std::array<unsigned char, 64> global_signature{};
};

// The key from the build setting: the Base64 of the ".pub" file, the file's text itself, or
// only its key line.
Result<MinisignPublicKey> read_minisign_public_key(std::string_view text);

// A signature file, or the Base64 of one (as the update server sends it).
Result<MinisignSignature> read_minisign_signature(std::string_view text);

// Checks the key id, the signature of `data` and the global signature of the trusted comment.
Status verify_minisign(std::string_view data, const MinisignSignature& signature, const MinisignPublicKey& key);

}  // namespace delva::host
