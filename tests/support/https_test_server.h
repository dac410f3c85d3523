// An HTTPS server on 127.0.0.1 for tests of the update transfers: a certificate made for the run
// (written to a file the client is told to trust), one thread per connection, and answers written
// by the test, piece by piece, so that a test can stall, trickle or stream without end. A second
// port accepts connections and never answers the TLS handshake. Stopping the server (or
// `drop_connections`) ends every connection at once, so nothing a test starts can outlive it.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace yarvo::test {

// A flag that one thread raises and others wait for, never longer than they say.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool wait(std::chrono::seconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

class HttpsTestServer;

// One request and its answer.
class HttpsExchange {
 public:
  const std::string& path() const { return path_; }
  // Sends bytes; false once the client has gone or the server is stopping.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const int n = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // The status line and headers of a 200 answer; without a length the body ends with the
  // connection.
  bool send_head(std::optional<std::size_t> length) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
    if (length) head += "Content-Length: " + std::to_string(*length) + "\r\n";
    return send(head + "\r\n");
  }
  // A whole 200 answer with its length.
  bool answer(std::string_view body) { return send_head(body.size()) && send(body); }
  // Keeps the connection open without sending anything until the client goes or the server
  // drops its connections.
  void hold() {
    char byte;
    while (SSL_read(ssl_, &byte, 1) > 0) {
    }
  }

 private:
  friend class HttpsTestServer;
  SSL* ssl_ = nullptr;
  std::string path_;
};

using HttpsHandler = std::function<void(HttpsExchange&)>;

class HttpsTestServer {
 public:
  HttpsTestServer() {
    std::signal(SIGPIPE, SIG_IGN);  // a client that went away fails the write instead
    make_certificate();
    listener_ = listen_on_loopback(port_);
    silent_listener_ = listen_on_loopback(silent_port_);
    acceptor_ = std::thread([this] { accept_loop(listener_, true); });
    silent_acceptor_ = std::thread([this] { accept_loop(silent_listener_, false); });
  }
  ~HttpsTestServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::shutdown(silent_listener_, SHUT_RDWR);
    acceptor_.join();
    silent_acceptor_.join();
    drop_connections();
    for (auto& t : connections_) t.join();
    ::close(listener_);
    ::close(silent_listener_);
    SSL_CTX_free(context_);
    std::filesystem::remove_all(folder_);
  }
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  // An address whose server accepts the connection and never answers the handshake.
  std::string silent_url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(silent_port_) + path;
  }
  // The certificate authority to trust: the server's own certificate.
  std::string ca_file() const { return (folder_ / "ca.pem").string(); }

  // What the server answers at `path` (any other path gets 404).
  void route(const std::string& path, HttpsHandler handler) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(handler);
  }

  // Ends every open connection now (the listeners stay).
  void drop_connections() {
    std::lock_guard lock(mutex_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }

 private:
  static int listen_on_loopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(::listen(fd, 16), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return fd;
  }

  void make_certificate() {
    char folder[] = "/tmp/yarvo-https-test-XXXXXX";
    EXPECT_NE(::mkdtemp(folder), nullptr);
    folder_ = folder;
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
      X509_add_ext(cert, extension, -1);
      X509_EXTENSION_free(extension);
    }
    EXPECT_GT(X509_sign(cert, key, EVP_sha256()), 0);
    FILE* out = std::fopen(ca_file().c_str(), "w");
    PEM_write_X509(out, cert);
    std::fclose(out);
    context_ = SSL_CTX_new(TLS_server_method());
    EXPECT_EQ(SSL_CTX_use_certificate(context_, cert), 1);
    EXPECT_EQ(SSL_CTX_use_PrivateKey(context_, key), 1);
    X509_free(cert);
    EVP_PKEY_free(key);
  }

  void accept_loop(int listener, bool tls) {
    while (!stopping_) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      std::lock_guard lock(mutex_);
      open_.insert(fd);
      connections_.emplace_back([this, fd, tls] {
        if (tls) serve(fd);
        else {
          char byte;
          while (::recv(fd, &byte, 1, 0) > 0) {
          }
        }
        std::lock_guard lock(mutex_);
        open_.erase(fd);
        ::close(fd);
      });
    }
  }

  void serve(int fd) {
    SSL* ssl = SSL_new(context_);
    SSL_set_fd(ssl, fd);
    HttpsExchange exchange;
    exchange.ssl_ = ssl;
    std::string request;
    char buffer[4096];
    if (SSL_accept(ssl) == 1) {
      while (request.find("\r\n\r\n") == std::string::npos) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
    }
    const std::size_t start = request.find(' ');
    if (start != std::string::npos) {
      exchange.path_ = request.substr(start + 1, request.find(' ', start + 1) - start - 1);
      HttpsHandler handler;
      {
        std::lock_guard lock(mutex_);
        if (auto it = routes_.find(exchange.path_); it != routes_.end()) handler = it->second;
      }
      if (handler) handler(exchange);
      else exchange.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
  }

  std::filesystem::path folder_;
  SSL_CTX* context_ = nullptr;
  int listener_ = -1, silent_listener_ = -1;
  int port_ = 0, silent_port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_, silent_acceptor_;
  std::mutex mutex_;
  std::map<std::string, HttpsHandler> routes_;
  std::set<int> open_;
  std::vector<std::thread> connections_;
};

// Runs `work` on a thread of its own and answers its result. A call that has not ended after
// `bound` fails the test and is ended by dropping the server's connections, so that a transfer
// that would wait forever cannot hang the test.
template <class Work>
auto bounded(HttpsTestServer& server, Work work, std::chrono::seconds bound = std::chrono::seconds(30)) {
  auto result = std::async(std::launch::async, std::move(work));
  if (result.wait_for(bound) != std::future_status::ready) {
    ADD_FAILURE() << "the call did not end within " << bound.count() << " s";
    while (result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
      server.drop_connections();
  }
  return result.get();
}

}  // namespace yarvo::test
