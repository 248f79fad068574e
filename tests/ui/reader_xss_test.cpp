// The sanitiser's hostile corpus, cleaned and then shown in the reader frame
// of the real page exactly as an opened message is, with pictures off and on:
// no script of it may run, and with pictures off nothing may be fetched.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "parse/sanitise.hpp"
#include "sanitise/xss_corpus.hpp"
#include "shell/engine.hpp"

namespace {

using corvelline::Json;
using shelltest::Engine;
using shelltest::Session;

// A plain HTTP listener on loopback standing in for every remote address of
// the corpus. It answers 404 to everything and keeps each request's head.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("cannot listen on loopback");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~Listener() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(heads_, {});
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      timeval tv{2, 0};
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      static const char reply[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
      close(c);
      std::lock_guard lock(mutex_);
      heads_.push_back(head.substr(0, head.find("\r\n\r\n")));
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> heads_;
};

// Markup whose script runs in an unprotected frame with no user action: on
// load, on error, on focus (autofocus, or the focus the test gives every
// element), on a toggle or an animation, or in a frame of its own. SCRIPT
// stands for the script.
const char* const kUnprompted[] = {
    "<script>SCRIPT</script>",
    "<img src=x onerror=SCRIPT>",
    "<img src=\"data:,x\" onerror=\"SCRIPT\">",
    "<svg onload=SCRIPT></svg>",
    "<body onload=SCRIPT>",
    "<style onload=SCRIPT></style>",
    "<input autofocus onfocus=SCRIPT>",
    "<textarea autofocus onfocus=SCRIPT></textarea>",
    "<div tabindex=0 autofocus onfocus=SCRIPT>x</div>",
    "<a id=f tabindex=0 autofocus onfocusin=SCRIPT>x</a>",
    "<details open ontoggle=SCRIPT>x</details>",
    "<video><source onerror=SCRIPT></video>",
    "<style>@keyframes k{from{opacity:0}}</style><p style=\"animation:k 1ms\" onanimationstart=SCRIPT>x</p>",
    "<iframe src=\"javascript:SCRIPT\"></iframe>",
    "<iframe srcdoc=\"<script>SCRIPT</script>\"></iframe>",
};

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// Each entry's script made to leave a mark on the page that shows which
// entry ran, and every remote address pointed at `origin`.
Json marked(const std::vector<std::string>& inputs, const std::string& script_token, const std::string& origin) {
  Json out = Json::array();
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::string s = inputs[i];
    replace_all(s, script_token, "top.__xss.push(" + std::to_string(i) + ")");
    replace_all(s, "http://evil.example", origin);
    replace_all(s, "http://x/", origin + "/");
    out.push_back(s);
  }
  return out;
}

// Shows every markup of `html` in turn in the reader frame, the way an opened
// message is shown, and answers for each the marks left by its script, where
// the frame ended up and the frame's sandbox and policy. After the frame's
// load (which waits for its images' errors), every element is focused and
// blurred, and two animation frames pass for toggle and animation events.
Json render_all(Session& s, const Json& html, bool images) {
  return s.wait(R"JS(
    const [all, images, done] = arguments;
    const frame = document.getElementById('r-body');
    const twoFrames = () => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
    (async () => {
      const out = [];
      for (const html of all) {
        top.__xss = [];
        const loaded = new Promise((ok) => frame.addEventListener('load', ok, { once: true }));
        state.showImages = images;
        renderBody({ html });
        await loaded;
        const doc = frame.contentDocument;
        if (doc) for (const e of doc.querySelectorAll('*')) { e.focus(); e.blur(); }
        await twoFrames();
        out.push({ marks: top.__xss, at: frame.contentDocument?.URL ?? 'elsewhere', sandbox: frame.getAttribute('sandbox'),
                   policy: frame.contentDocument?.querySelector('meta[http-equiv=Content-Security-Policy]')?.content ?? '' });
      }
      return out;
    })().then(done, (e) => done(String(e)));
  )JS",
                {html, images});
}

// The value of the header `name` in a request head, or "".
std::string header(const std::string& head, const std::string& name) {
  std::string key = "\r\n" + name + ": ";
  size_t at = head.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  return head.substr(at, head.find("\r\n", at) - at);
}

class ReaderXss : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/cvl-xss-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(home_); }
  std::string home_;
};

TEST_F(ReaderXss, NoScriptRunsInTheReaderFrame) {
  Listener remote;
  std::vector<std::string> corpus(std::begin(corvelline::parse::kXssCorpus), std::end(corvelline::parse::kXssCorpus));
  std::vector<std::string> unprompted(std::begin(kUnprompted), std::end(kUnprompted));
  Json original_corpus(corpus);
  Json raw = marked(unprompted, "SCRIPT", remote.origin());
  Json cleaned_corpus = marked(corpus, "alert(1)", remote.origin());
  Json cleaned_unprompted = raw;
  for (auto* list : {&cleaned_corpus, &cleaned_unprompted})
    for (auto& h : *list) h = corvelline::parse::sanitise(h.get<std::string>());

  Engine engine;
  Session s(engine);
  for (int i = 0; s.run("return typeof renderBody === 'function' && document.readyState === 'complete'") != true; ++i) {
    ASSERT_LT(i, 300) << "the page did not load";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  s.run(R"JS(
    window.pageErrors = [];
    addEventListener('error', (e) => pageErrors.push(String(e.message)));
    addEventListener('unhandledrejection', (e) => pageErrors.push(String(e.reason)));
  )JS");

  // Frames inside the message may show only the page's link address.
  const std::string no_pictures =
      "default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:; frame-src corvelline://app/logo.svg";
  const std::string pictures =
      "default-src 'none'; img-src data: https: http:; style-src 'unsafe-inline'; font-src data:; "
      "frame-src corvelline://app/logo.svg";
  struct Pass {
    const char* name;
    const Json& html;
    const Json& original;
  };
  for (const Pass& pass : {Pass{"corpus", cleaned_corpus, original_corpus}, Pass{"unprompted", cleaned_unprompted, raw},
                           Pass{"raw", raw, raw}}) {
    for (bool images : {false, true}) {
      Json got = render_all(s, pass.html, images);
      ASSERT_TRUE(got.is_array() && got.size() == pass.html.size()) << got;
      for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(std::string(pass.name) + (images ? " with pictures: " : ": ") + pass.original[i].get<std::string>() +
                     "\nshown: " + pass.html[i].get<std::string>());
        EXPECT_EQ(got[i]["marks"], Json::array());
        EXPECT_EQ(got[i]["at"], "about:srcdoc");
        EXPECT_EQ(got[i]["sandbox"], "allow-same-origin");
        EXPECT_EQ(got[i]["policy"], images ? pictures : no_pictures);
      }
      std::vector<std::string> fetched = remote.take();
      if (!images) {
        EXPECT_EQ(fetched, std::vector<std::string>{}) << pass.name << ": fetched with pictures off";
      } else {
        for (const std::string& head : fetched)
          EXPECT_EQ(header(head, "Sec-Fetch-Dest"), "image") << pass.name << ": fetched " << head;
      }
    }
  }
  EXPECT_EQ(s.run("return window.pageErrors"), Json::array()) << "errors in the page";
}

}  // namespace
