// The server name is sent for host names and never for IP address literals.
// The peer is a TLS server of this test's own, with the rig's certificate,
// that records the name each client sent.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "accounts/account.hpp"
#include "net/stream.hpp"
#include "net/tcp.hpp"
#include "net/tls.hpp"

namespace corvelline::net {
namespace {

std::string rig_file(const std::string& key) {
  std::ifstream env(std::string(std::getenv("CORVELLINE_RIG")) + "/env");
  for (std::string line; std::getline(env, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

// Accepts one connection, completes the handshake and returns the server
// name the client sent ("" for none).
class NameRecorder {
 public:
  NameRecorder() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 1);
    socklen_t len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~NameRecorder() {
    thread_.join();
    ::close(listener_);
  }
  uint16_t port() const { return port_; }
  std::string name() {
    thread_.join();
    thread_ = std::thread([] {});
    return name_;
  }

 private:
  void serve() {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(ctx, rig_file("server_cert").c_str());
    SSL_CTX_use_PrivateKey_file(ctx, rig_file("server_key").c_str(), SSL_FILETYPE_PEM);
    int fd = ::accept(listener_, nullptr, nullptr);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      const char* sent = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
      name_ = sent ? sent : "";
      SSL_write(ssl, "x", 1);
    }
    SSL_free(ssl);
    ::close(fd);
    SSL_CTX_free(ctx);
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  std::string name_ = "(no handshake)";
  std::thread thread_;
};

TEST(NetServerName, SentForNamesOnly) {
  accounts::Account account;
  account.accept_invalid_certs = true;  // the name is sent whether or not it is checked
  for (auto [host, expected] : {std::pair<std::string, std::string>{"localhost", "localhost"},
                                {"127.0.0.1", ""},
                                {"::ffff:127.0.0.1", ""}}) {
    NameRecorder server;
    Stream s = tcp("127.0.0.1", server.port());
    s.secure(tls(account), host);
    EXPECT_EQ(server.name(), expected) << host;
  }
}

}  // namespace
}  // namespace corvelline::net
