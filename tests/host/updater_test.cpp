// Update packages are found on the update server (a loopback TLS server here), downloaded over
// https and kept only when their minisign signature holds against the built-in key. The key
// pair is made by each test run.

#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "host/core/minisign.hpp"
#include "host/core/updater.hpp"
#include "host/core/web_request.hpp"
#include "host/loopback_tls_server.hpp"
#include "host/testing/test_host.hpp"
#include "models/json.hpp"

namespace delva::host {
namespace {

using testing::kFixtures;
using testing::LoopbackTlsServer;

// The explicit size keeps zero bytes, which keys, hashes and signatures may contain.
std::string bytes_of(const unsigned char* data, std::size_t size) { return {reinterpret_cast<const char*>(data), size}; }

// Plays the signing side: it makes a fresh key pair and writes the public key and signature texts
// that the code under test reads. The key id is the same for each instance; only the key pair
// differs.
struct TestKey {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    std::string key_id = "\x01\x23\x45\x67\x89\xab\xcd\xef";

    TestKey() {
        // libsodium must be initialised before the key pair is made. A result of 1 means it
        // already was, so only negative values are failures.
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk, sk);
    }
    // The build setting: the Base64 of the ".pub" file.
    std::string setting() const {
        // The key line holds 2 + 8 + 32 = 42 bytes: the algorithm, the key id and the public key.
        std::string line = base64_encode("Ed" + key_id + bytes_of(pk, sizeof pk));
        return base64_encode("untrusted comment: minisign public key 0123456789ABCDEF\n" + line + "\n");
    }
    std::string sign_raw(std::string_view message) const {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk);
        return bytes_of(sig, sizeof sig);
    }
    // A signature file as minisign writes it; "ED" signs the BLAKE2b-512 hash of the data.
    std::string signature_file(std::string_view data, std::string_view alg = "ED",
                               std::string comment = "timestamp:1766140000\tfile:delva_4.3.0_amd64.deb",
                               std::string signed_id = {}) const {
        std::string message(data);
        // Any other algorithm text signs the data itself, so "Ed" gives the raw form and "Ex" a
        // signature that differs from it only in its label.
        if (alg == "ED") {
            unsigned char hash[crypto_generichash_BYTES_MAX];
            crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
            message = bytes_of(hash, sizeof hash);
        }
        std::string sig = sign_raw(message);
        // The second signature covers the first one followed by the trusted comment, which ties
        // the comment to this package. Changing either breaks it.
        std::string global = sign_raw(sig + comment);
        // The second line holds 2 + 8 + 64 = 74 bytes before Base64. A signed_id replaces only the
        // id written here; the signing key stays the same.
        return "untrusted comment: signature from minisign secret key\n" +
               base64_encode(std::string(alg) + (signed_id.empty() ? key_id : signed_id) + sig) + "\ntrusted comment: " +
               comment + "\n" + base64_encode(global) + "\n";
    }
};

// Goes from texts to verdict in one step. An unreadable key or signature file fails just like a
// signature that does not match, so callers test only for success.
Status verify(std::string_view data, std::string_view file, const TestKey& key) {
    DELVA_TRY(MinisignPublicKey pub, read_minisign_public_key(key.setting()));
    DELVA_TRY(MinisignSignature sig, read_minisign_signature(file));
    return verify_minisign(data, sig, pub);
}

TEST(MinisignTest, AcceptsBothFormsAndRefusesEveryBrokenPart) {
    TestKey key;
    const std::string package = "the package's bytes";
    EXPECT_TRUE(verify(package, key.signature_file(package, "Ed"), key));
    EXPECT_TRUE(verify(package, key.signature_file(package, "ED"), key));
    // As the update server sends it: the Base64 of the file.
    EXPECT_TRUE(verify(package, base64_encode(key.signature_file(package)), key));

    std::string good = key.signature_file(package);
    std::string broken_comment = good;
    // The package signature still holds after this; only the second signature, which covers the
    // comment, can reveal the change.
    broken_comment.replace(broken_comment.find("timestamp:1"), 11, "timestamp:2");
    struct Case {
        const char* what;
        std::string data;
        std::string file;
    };
    // Each case spoils one part and leaves the others valid. The wrong key id, for example, comes
    // with signatures made by the right key, so only the comparison of ids can refuse it.
    const Case cases[] = {
        {"tampered package", package + "!", good},
        {"tampered raw package", "The package's bytes", key.signature_file(package, "Ed")},
        {"wrong key id", package, key.signature_file(package, "ED", "timestamp:1", "\xff\xff\xff\xff\xff\xff\xff\xff")},
        {"broken trusted comment", package, broken_comment},
        {"unknown algorithm", package, key.signature_file(package, "Ex")},
        {"not a signature file", package, "hello"},
    };
    for (const auto& c : cases) EXPECT_FALSE(verify(c.data, c.file, key)) << c.what;

    TestKey other;
    // With equal ids the id comparison passes, so the refusal has to come from the signature
    // check.
    other.key_id = key.key_id;  // the same id, another key
    EXPECT_FALSE(verify(package, other.signature_file(package), key));
    EXPECT_FALSE(read_minisign_public_key(""));
    // Both Base64 layers and the comment line are in order, but four characters carry 3 bytes
    // where a key line needs 42.
    EXPECT_FALSE(read_minisign_public_key(base64_encode("untrusted comment: x\nAAAA\n")));
}

TEST(UpdaterVersionTest, ReadsThreeNumbersAndIgnoresTheRest) {
    using V = std::array<std::uint64_t, 3>;
    // The parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(read_version("4.2.0"), (V{4, 2, 0}));
    EXPECT_EQ(read_version(" v4.3.10-beta"), (V{4, 3, 10}));
    // Refused in turn: nothing at all, a missing third number, a leading letter other than "v", an
    // empty middle number, and a "v" without numbers.
    for (const char* bad : {"", "4.2", "x4.2.0", "4..2.0", "v"}) EXPECT_FALSE(read_version(bad)) << bad;
}

// Content-Length is taken from the body, so the 100000-byte package announces 100000. The server
// answers one request per connection, which the Connection header tells the client.
std::string answer(int status, std::string_view type, std::string_view body) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + std::string(type) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

class UpdaterPluginTest : public ::testing::Test {
protected:
    // The endpoint template with its three placeholders filled in. The server looks up whole
    // paths, so a wrongly filled placeholder would get a 404.
    static constexpr const char* kCheckPath = "/api/delva/v1/update/linux/x86_64/4.2.0";

    UpdaterPluginTest() {
        UpdaterConfig config;
        config.endpoints = {server_.base() + "/api/delva/v1/update/{{target}}/{{arch}}/{{current_version}}"};
        config.public_key = key_.setting();
        config.current_version = "4.2.0";
        // The loopback certificate is itself the trusted root here, so the client accepts the test
        // server.
        config.ca_file = kFixtures + "loopback_tls.crt";
        HostConfig host_config = testing::TestHost::default_config();
        // Permissions are listed without the "plugin:" prefix that the calls carry, and hold for
        // the window "main".
        host_config.permissions.allowed["main"] = {"updater|check", "updater|download_and_install"};
        host_ = std::make_unique<testing::TestHost>(host_config);
        host_->add_plugin("updater", make_updater_plugin(*host_, config));
        EXPECT_TRUE(host_->start());
        server_.route("/pkg/delva.deb", answer(200, "application/octet-stream", package_));
    }
    // Publishes an update description at the check path and replaces the previous one. The
    // signature is passed as the text of the file and gets its outer Base64 here.
    void offer(const std::string& version, const std::string& url, const std::string& signature) {
        json::Value::ObjectStorage o;
        o.push_back({"version", json::Value::string(version), {}});
        o.push_back({"notes", json::Value::string("## Novidades\n- **mais** rápido"), {}});
        o.push_back({"pub_date", json::Value::string("2026-12-01T10:00:00Z"), {}});
        o.push_back({"url", json::Value::string(url), {}});
        o.push_back({"signature", json::Value::string(base64_encode(signature)), {}});
        server_.route(kCheckPath, answer(200, "application/json", json::write_compact(json::Value::object(std::move(o)))));
    }
    CallReply call(const std::string& name) { return host_->call("plugin:updater|" + name, "{}"); }
    // Replies hold JSON, so an expected message has to be quoted and escaped the same way before
    // comparing.
    static std::string text(std::string_view s) { return json::write_compact(json::json_string_value(std::string(s))); }

    // Members are destroyed in reverse order, so the host goes first, while the server it may
    // still be talking to is alive.
    LoopbackTlsServer server_;
    TestKey key_;
    std::string package_ = std::string(100000, 'p');
    std::unique_ptr<testing::TestHost> host_;
};

TEST_F(UpdaterPluginTest, NoUpdateAndOldVersionsAnswerNull) {
    server_.route(kCheckPath, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    CallReply none = call("check");
    ASSERT_TRUE(none.ok) << none.json;
    EXPECT_EQ(none.json, "null");
    // The package is properly signed, but 4.2.0 is already the current version, so there is
    // nothing to offer.
    offer("4.2.0", server_.base() + "/pkg/delva.deb", key_.signature_file(package_));
    EXPECT_EQ(call("check").json, "null");
}

TEST_F(UpdaterPluginTest, FindsDownloadsAndVerifiesASignedPackageThenSaysItCannotInstallHere) {
    for (const char* alg : {"Ed", "ED"}) {
        // The host serves both rounds; without this the second round would also count the first
        // one's chunks.
        host_->clear_events();
        offer("4.3.0", server_.base() + "/pkg/delva.deb", key_.signature_file(package_, alg));
        CallReply found = call("check");
        ASSERT_TRUE(found.ok) << found.json;
        EXPECT_EQ(found.json, R"({"currentVersion":"4.2.0","version":"4.3.0","date":"2026-12-01T10:00:00Z",)"
                              R"("body":"## Novidades\n- **mais** rápido"})");
        CallReply installed = call("download_and_install");
        EXPECT_FALSE(installed.ok);
        // This failure is the good outcome: the text comes only after the download and the
        // signature check have passed.
        EXPECT_EQ(installed.json, text(kInstallNotPossibleText)) << alg;

        auto events = host_->events_named("updater-progress");
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events.front().window, "main");
        EXPECT_EQ(events.front().payload, R"({"event":"Started","contentLength":100000})");
        EXPECT_EQ(events.back().payload, R"({"event":"Finished"})");
        std::int64_t downloaded = 0;
        // Skips Started at the front and Finished at the back. The size was asserted to be at
        // least 3, so there is a Progress event between them.
        for (std::size_t i = 1; i + 1 < events.size(); ++i) {
            auto p = json::parse(events[i].payload);
            ASSERT_TRUE(p);
            EXPECT_EQ(p->find("event")->as_string(), "Progress");
            downloaded += p->find("chunkLength")->as_int();
        }
        EXPECT_EQ(downloaded, 100000);
    }
}

TEST_F(UpdaterPluginTest, RefusesTamperedPackagesAndPackagesFromElsewhere) {
    server_.route("/pkg/tampered.deb", answer(200, "application/octet-stream", package_ + "x"));
    server_.route("/pkg/moved.deb", "HTTP/1.1 302 Found\r\nLocation: https://127.0.0.1:" + std::to_string(server_.port()) +
                                        "/pkg/delva.deb\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    struct Case {
        std::string url;
        std::string signature;
    };
    const std::string port = std::to_string(server_.port());
    const Case cases[] = {
        {server_.base() + "/pkg/tampered.deb", key_.signature_file(package_)},
        {server_.base() + "/pkg/delva.deb", key_.signature_file(package_, "ED", "x", std::string(8, '\0'))},
        {"http://localhost:" + port + "/pkg/delva.deb", key_.signature_file(package_)},
        {"https://127.0.0.1:" + port + "/pkg/delva.deb", key_.signature_file(package_)},
        {server_.base() + "/pkg/moved.deb", key_.signature_file(package_)},
    };
    for (const auto& c : cases) {
        host_->clear_events();
        offer("4.3.0", c.url, c.signature);
        // The check still succeeds for a bad offer; the refusal comes at install.
        ASSERT_TRUE(call("check").ok);
        CallReply installed = call("download_and_install");
        EXPECT_FALSE(installed.ok) << c.url;
        EXPECT_NE(installed.json, text(kInstallNotPossibleText)) << c.url;
        for (const auto& e : host_->events_named("updater-progress")) EXPECT_NE(e.payload, R"({"event":"Finished"})");
    }
    // The foreign key id, the other host and the redirect all lead to this path. Zero hits shows
    // that they were refused before the package was requested.
    EXPECT_EQ(server_.hits("/pkg/delva.deb"), 0);
}

TEST_F(UpdaterPluginTest, ASecondInstallWhileOneRunsIsRefused) {
    server_.route("/slow", answer(200, "application/octet-stream", package_));
    offer("4.3.0", server_.base() + "/slow", key_.signature_file(package_));
    ASSERT_TRUE(call("check").ok);
    Invocation first;
    first.command = "plugin:updater|download_and_install";
    first.args = json::Value::object();
    first.window = "main";
    std::promise<CallReply> first_reply;
    // The reply arrives later through this callback, which refers to first_reply, so the test must
    // not end before it has come.
    first.resolver = Resolver([&](CallReply r) { first_reply.set_value(std::move(r)); });
    host_->invoke(std::move(first));
    // The first is held by the server; wait until it asked.
    for (int i = 0; i < 500 && server_.hits("/slow") == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The server counts a request before holding it, so a hit on "/slow" means the first install
    // is under way. Its only thread is busy then, and this refusal has to come without asking the
    // server.
    CallReply second = call("download_and_install");
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.json, text(kInstallRunningText));
    server_.release_slow();
    // Waits for the first install, which must finish as usual in spite of the refused second one.
    EXPECT_EQ(first_reply.get_future().get().json, text(kInstallNotPossibleText));
}

}  // namespace
}  // namespace delva::host
