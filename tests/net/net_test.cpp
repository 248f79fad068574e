// Reaching servers and the stream over them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "accounts/account.hpp"
#include "base/error.hpp"
#include "failure.hpp"
#include "net/stream.hpp"
#include "net/tcp.hpp"
#include "net/tls.hpp"
#include "rig.hpp"

namespace corvelline::net {
namespace {

using namespace std::chrono_literals;

using testing::failure;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

uint16_t port_of(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// A loopback listener whose accept queue is full, so that the kernel drops
// every further connection attempt: a server that swallows connects.
struct Swallower {
  Fd listener;
  std::vector<Fd> queued{4};
  uint16_t port = 0;

  Swallower() {
    listener.fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener.fd, 0);
    port = port_of(listener.fd);
    a.sin_port = htons(port);
    for (Fd& q : queued) {
      q.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(q.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    std::this_thread::sleep_for(100ms);
  }
};

// A port on which nothing listens.
uint16_t closed_port() {
  Fd s{::socket(AF_INET, SOCK_STREAM, 0)};
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return port_of(s.fd);
}

TEST(NetTcp, FailuresNameHostAndPort) {
  const uint16_t closed = closed_port();
  EXPECT_EQ(failure([&] { tcp("127.0.0.1", closed); }),
            "could not reach 127.0.0.1:" + std::to_string(closed) + ": Connection refused");

  const std::string unknown = failure([] { tcp("nonexistent.invalid", 993); });
  EXPECT_EQ(unknown.rfind("could not reach nonexistent.invalid:993: ", 0), 0u) << unknown;
  EXPECT_GT(unknown.size(), std::string("could not reach nonexistent.invalid:993: ").size());
}

TEST(NetTcp, SwallowedConnectTimesOut) {
  Swallower server;
  const std::string where = "127.0.0.1:" + std::to_string(server.port);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(failure([&] { tcp("127.0.0.1", server.port, Reach{300ms, 0ms}); }), "timed out reaching " + where);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // With a limit per attempt only, the attempt fails and is the cause.
  EXPECT_EQ(failure([&] { tcp("127.0.0.1", server.port, Reach{0ms, 300ms}); }),
            "could not reach " + where + ": Connection timed out");
}

TEST(NetTcp, TheIncomingLimitIsTwentySeconds) {
  EXPECT_EQ(incoming.whole, 20s);
  EXPECT_EQ(outgoing.attempt, 60s);
}

TEST(NetTcp, ConnectsToALocalName) {
  auto script = std::make_unique<rig::Script>(std::vector{rig::Script::send("hi\r\n")});
  Stream s = tcp("localhost", script->port());
  char buf[8];
  size_t got = 0;
  while (got < 4) got += s.read(buf + got, sizeof buf - got);
  EXPECT_EQ(std::string(buf, got), "hi\r\n");
  EXPECT_EQ(script->finish(), "");
}

TEST(NetStream, WaitsAreBounded) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  Fd peer{pair[1]};
  Stream s(pair[0]);
  s.set_wait(200ms);
  char buf[4];
  EXPECT_EQ(failure([&] { s.read(buf, sizeof buf); }), "Connection timed out");
}

TEST(NetStream, WritingToAClosedPeerFailsWithoutSigpipe) {
  std::signal(SIGPIPE, SIG_DFL);  // a SIGPIPE would end this test process
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  Stream s(pair[0]);
  ::close(pair[1]);
  EXPECT_EQ(failure([&] { s.write("a1 NOOP\r\n"); }), "Broken pipe");
  char buf[4];
  EXPECT_EQ(s.read(buf, sizeof buf), 0u);
}

TEST(NetStream, ClosedStreamRefusesWork) {
  Stream s;
  EXPECT_FALSE(s.is_open());
  char buf[1];
  EXPECT_EQ(failure([&] { s.read(buf, 1); }), "Transport endpoint is not connected");
}

class NetTls : public ::testing::Test {
 protected:
  void SetUp() override { rig::trust_test_ca(); }
  accounts::Account account(bool accept_invalid_certs = false) {
    accounts::Account a;
    a.accept_invalid_certs = accept_invalid_certs;
    return a;
  }
};

TEST_F(NetTls, EndWithoutCloseNotifyIsTheEndOfTheStream) {
  using S = rig::Script;
  S script({S::send("* OK hello\r\n"), S::close()}, S::Tls::implicit);
  Stream s = tcp("127.0.0.1", script.port());
  s.secure(tls(account()), "localhost");
  EXPECT_TRUE(s.secured());
  std::string got;
  char buf[64];
  for (size_t n; (n = s.read(buf, sizeof buf)) > 0;) got.append(buf, n);
  EXPECT_EQ(got, "* OK hello\r\n");
  EXPECT_EQ(script.finish(), "");
}

TEST_F(NetTls, TlsWritesAndReadsAreBounded) {
  using S = rig::Script;
  S script({S::expect("a1 NOOP"), S::wait(3s)}, S::Tls::implicit);
  Stream s = tcp("127.0.0.1", script.port());
  s.secure(tls(account()), "localhost");
  s.write("a1 NOOP\r\n");
  s.set_wait(200ms);
  char buf[8];
  EXPECT_EQ(failure([&] { s.read(buf, sizeof buf); }), "Connection timed out");
}

// The certificate checks against the rig's three certificates.
TEST_F(NetTls, CertificateChecks) {
  struct Case {
    std::string host;
    bool accept_invalid;
    std::string failure;
  };
  const std::string other = rig::other_host_cert_host();
  const Case cases[] = {
      {"localhost", false, "no failure"},
      {"localhost", true, "no failure"},
      {"127.0.0.1", false, "no failure"},  // IP address in the certificate
      {rig::self_signed_host(), false, "certificate verify failed: self-signed certificate"},
      {rig::self_signed_host(), true, "no failure"},
      {other, false, "certificate verify failed: IP address mismatch"},
      {other, true, "no failure"},
  };
  for (const Case& c : cases) {
    Stream s = tcp(c.host, rig::imap_tls_port());
    EXPECT_EQ(failure([&] { s.secure(tls(account(c.accept_invalid)), c.host); }), c.failure)
        << c.host << " accept_invalid_certs=" << c.accept_invalid;
  }
  // A name that the certificate does not carry.
  Stream s = tcp(other, rig::imap_tls_port());
  EXPECT_EQ(failure([&] { s.secure(tls(account()), "localhost"); }),
            "certificate verify failed: hostname mismatch");
}

TEST_F(NetTls, PlainServerOnATlsConnection) {
  Stream s = tcp("localhost", rig::imap_starttls_port());
  const std::string f = failure([&] { s.secure(tls(account()), "localhost"); });
  EXPECT_NE(f, "no failure");
  EXPECT_FALSE(s.secured());
}

}  // namespace
}  // namespace corvelline::net
