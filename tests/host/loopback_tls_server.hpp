#pragma once

// A small TLS server on loopback (certificate for "localhost" and 127.0.0.1 in
// tests/host/fixtures) that stands in for the maker's servers; nothing leaves the machine.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace delva::host::testing {

inline const std::string kFixtures = std::string(DELVA_SOURCE_DIR) + "/tests/host/fixtures/";

// Answers each request by its path from a table; counts the requests per path so that a test
// can tell that a refused address was never contacted.
class LoopbackTlsServer {
public:
    LoopbackTlsServer() {
        // A client that gave up (a cancelled request) must not end the test binary when the
        // server writes to its closed socket.
        std::signal(SIGPIPE, SIG_IGN);
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_file(ctx_, (kFixtures + "loopback_tls.crt").c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(ctx_, (kFixtures + "loopback_tls.key").c_str(), SSL_FILETYPE_PEM);
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_, 16);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackTlsServer() {
        stop_ = true;
        release_slow();
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
        SSL_CTX_free(ctx_);
    }

    int port() const { return port_; }
    std::string base() const { return "https://localhost:" + std::to_string(port_); }

    // The whole response (status line, headers) for a path.
    void route(const std::string& path, std::string response) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(response);
    }
    int hits(const std::string& path) {
        std::lock_guard lock(mutex_);
        return hits_[path];
    }
    void release_slow() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        released_cv_.notify_all();
    }
    std::string last_request() {
        std::lock_guard lock(mutex_);
        return last_request_;
    }

private:
    void serve() {
        while (!stop_) {
            int client = accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            SSL* ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, client);
            if (SSL_accept(ssl) == 1) answer(ssl);
            SSL_shutdown(ssl);
            SSL_free(ssl);
            close(client);
        }
    }
    void answer(SSL* ssl) {
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0) return;
            request.append(buf, static_cast<std::size_t>(n));
        }
        auto first_space = request.find(' ');
        auto second_space = request.find(' ', first_space + 1);
        std::string path = request.substr(first_space + 1, second_space - first_space - 1);
        std::string response;
        {
            std::lock_guard lock(mutex_);
            ++hits_[path];
            last_request_ = request;
            auto it = routes_.find(path);
            response = it != routes_.end() ? it->second : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        }
        // A service that takes its time: answers once released, or after 5 s.
        if (path == "/slow") {
            std::unique_lock lock(mutex_);
            released_cv_.wait_for(lock, std::chrono::seconds(5), [this] { return released_ || stop_; });
        }
        SSL_write(ssl, response.data(), static_cast<int>(response.size()));
    }

    SSL_CTX* ctx_ = nullptr;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::map<std::string, std::string> routes_;
    std::map<std::string, int> hits_;
    std::string last_request_;
    std::condition_variable released_cv_;
    bool released_ = false;
};

}  // namespace delva::host::testing
