// The window shell in the real engine: corvelline-webdriver-shell under
// Xvfb, driven by WebKitWebDriver.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "engine.hpp"
#include "shell/page.hpp"

namespace {

using corvelline::Json;
using shelltest::Engine;
using shelltest::Session;

// Calls the bridge from the current frame: ["ok", value] or ["error", text, type of the rejection].
const char* const kInvoke = R"JS(
  const [name, args, done] = arguments;
  window.corvelline.invoke(name, args).then(
    (value) => done(['ok', value]),
    (error) => done(['error', error, typeof error]));
)JS";

// Defines links([[href, target], ...]): links on top of whatever the page
// shows, so that they can be clicked.
const char* const kLinks = R"JS(
  const links = (list) => {
    const box = document.createElement('div');
    box.style.cssText = 'position:fixed;top:0;left:0;z-index:2147483647;background:#fff;padding:4px';
    document.body.appendChild(box);
    return list.map(([href, target]) => {
      const a = document.createElement('a');
      a.href = href;
      if (target) a.target = target;
      a.textContent = href;
      a.style.cssText = 'display:block;font-size:16px;line-height:24px';
      box.appendChild(a);
      return a;
    });
  };
)JS";

std::string expected_policy() {
  corvelline::shell::PageFiles files;
  return corvelline::shell::policy_with_scripts(corvelline::shell::policy(), files.hashes("/index.html"));
}

TEST(ShellEngine, LoadsTheEmbeddedPage) {
  Engine engine;
  Session s(engine);
  EXPECT_EQ(s.command("GET", "/url"), "corvelline://app/index.html");
  EXPECT_EQ(s.command("GET", "/title"), "Corvelline");
  // app.js ran: its first command came through the bridge.
  std::string log = engine.home() + "/data/bridge-log";
  bool invoked = false;
  for (int i = 0; i < 300 && !invoked; ++i) {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) invoked = invoked || line.find(R"("kind":"invoke")") != line.npos;
    if (!invoked) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(invoked);
  // The style sheet applies and the logo is served as an image.
  Json look = s.wait(R"JS(
    const done = arguments[0];
    const sheet = [...document.styleSheets].find((s) => s.href && s.href.endsWith('/style.css'));
    const logos = [...document.images].filter((i) => i.src.endsWith('/logo.svg'));
    Promise.all(logos.map((i) => i.complete ? null : new Promise((r) => { i.onload = i.onerror = r; })))
      .then(() => done([sheet ? sheet.cssRules.length : 0, logos.length, logos.every((i) => i.naturalWidth > 0)]));
  )JS");
  EXPECT_GT(look[0].get<int>(), 0);
  EXPECT_GT(look[1].get<int>(), 0);
  EXPECT_EQ(look[2], true);
  // The window opens at 1280 x 800 and does not shrink below 900 x 560.
  Json rect = s.command("GET", "/window/rect");
  EXPECT_EQ(rect["width"], 1280);
  EXPECT_EQ(rect["height"], 800);
  rect = s.command("POST", "/window/rect", {{"width", 400}, {"height", 300}});
  EXPECT_EQ(rect["width"], 900);
  EXPECT_EQ(rect["height"], 560);
  // A path that names no file is answered with the page.
  s.command("POST", "/url", {{"url", "corvelline://app/no/such/file"}});
  EXPECT_EQ(s.command("GET", "/title"), "Corvelline");
}

TEST(ShellEngine, PolicyBlocksInlineScriptAndEval) {
  Engine engine;
  Session s(engine);
  Json r = s.wait(R"JS(
    const done = arguments[0];
    const seen = [];
    document.addEventListener('securitypolicyviolation', (e) => seen.push([e.violatedDirective, e.originalPolicy]));
    const inline = document.createElement('script');
    inline.textContent = 'window.inlineRan = true;';
    document.body.appendChild(inline);
    let evaluated = true;
    try { eval('1'); } catch (_) { evaluated = false; }
    setTimeout(() => done([window.inlineRan === true, evaluated, seen]), 100);
  )JS");
  EXPECT_EQ(r[0], false) << "the inline script ran";
  EXPECT_EQ(r[1], false) << "eval ran";
  ASSERT_FALSE(r[2].empty());
  EXPECT_EQ(r[2][0][0], "script-src-elem");
  EXPECT_EQ(r[2][0][1], expected_policy());
}

TEST(ShellEngine, CommandsAnswerThroughTheBridge) {
  Engine engine;
  Session s(engine);
  Json providers = s.wait(kInvoke, {"providers", nullptr});
  ASSERT_EQ(providers[0], "ok") << providers;
  EXPECT_TRUE(providers[1].is_array());
  // Refusals reject with the core's exact text, as a plain string.
  EXPECT_EQ(s.wait(kInvoke, {"nope", Json::object()}), Json({"error", "Command nope not found", "string"}));
  // Answered from a worker thread.
  EXPECT_EQ(s.wait(kInvoke, {"folders", Json::object()}),
            Json({"error", "invalid args `account` for command `folders`: command folders missing required key account",
                  "string"}));
  // The page's own script world has no way to the message handler itself.
  EXPECT_EQ(s.run("return typeof window.webkit"), "undefined");
}

TEST(ShellEngine, RefusesMessagesFromOtherFrames) {
  // The test shell puts the bridge into every frame but the page's top
  // frame; the shell itself must refuse what those frames send.
  Engine engine;
  Session s(engine);
  for (const char* sandbox : {"allow-scripts", ""}) {
    SCOPED_TRACE(sandbox);
    Json frame = s.wait(R"JS(
      const [sandbox, done] = arguments;
      const f = document.createElement('iframe');
      if (sandbox) f.setAttribute('sandbox', sandbox);
      f.srcdoc = '<p>frame</p>';
      f.onload = () => done(f);
      document.body.appendChild(f);
    )JS",
                        {sandbox});
    s.command("POST", "/frame", {{"id", frame}});
    Json origin = s.run("return [location.href, String(window.origin)]");
    EXPECT_EQ(origin[0], "about:srcdoc");
    EXPECT_EQ(origin[1], *sandbox ? "null" : "corvelline://app");
    EXPECT_EQ(s.wait(kInvoke, {"providers", nullptr}),
              Json({"error", "the command bridge answers only the program's own page", "string"}));
    s.command("POST", "/frame/parent");
    s.run("document.querySelectorAll('iframe').forEach((f) => f.remove())");
  }
  // The top frame still answers.
  EXPECT_EQ(s.wait(kInvoke, {"providers", nullptr})[0], "ok");
}

TEST(ShellEngine, MainFrameStaysOnTheOrigin) {
  Engine engine;
  Session s(engine);
  const std::string page = "corvelline://app/index.html";
  // Waits a while, then tells whether this is still the same document.
  const char* const kStillHere = R"JS(
    const done = arguments[0];
    setTimeout(() => done([window.stillHere === true, location.href]), 1000);
  )JS";
  s.run("window.stillHere = true");
  for (const char* away : {"https://127.0.0.1:9/away", "corvelline://elsewhere/index.html"}) {
    SCOPED_TRACE(away);
    // A followed link.
    Json link = s.run(std::string(kLinks) + "return links([[arguments[0], '']])[0];", {away});
    s.command("POST", "/element/" + link.begin().value().get<std::string>() + "/click");
    EXPECT_EQ(s.wait(kStillHere), Json({true, page}));
    // A script navigation.
    s.run("location.href = arguments[0]", {away});
    EXPECT_EQ(s.wait(kStillHere), Json({true, page}));
    // No new window.
    EXPECT_EQ(s.run("return window.open(arguments[0]) === null", {away}), true);
    EXPECT_EQ(s.command("GET", "/window/handles").size(), 1u);
  }
  // Another address of our own origin does not replace the page either.
  s.run("location.href = arguments[0]", {"corvelline://app/logo.svg"});
  Json where;
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    try {
      where = s.run("return document.readyState === 'complete' ? location.href : ''");
    } catch (const std::exception&) {
      continue;  // between documents
    }
    if (where == page) break;
  }
  EXPECT_EQ(where, page);
}

// Registers a desktop handler for web, mail and telephone addresses and for
// folders that writes each address it is given as a line of `log`.
void install_recorder(const Engine& engine, const std::string& log) {
  namespace fs = std::filesystem;
  std::string recorder = engine.home() + "/record";
  std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log << "'\n";
  fs::permissions(recorder, fs::perms::owner_all);
  fs::create_directories(engine.home() + "/data/applications");
  std::ofstream(engine.home() + "/data/applications/recorder.desktop")
      << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << recorder << " %u\nNoDisplay=true\n"
      << "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;"
         "inode/directory;\n";
  fs::create_directories(engine.home() + "/config");
  std::ofstream(engine.home() + "/config/mimeapps.list")
      << "[Default Applications]\n"
      << "x-scheme-handler/http=recorder.desktop\nx-scheme-handler/https=recorder.desktop\n"
      << "x-scheme-handler/mailto=recorder.desktop\nx-scheme-handler/tel=recorder.desktop\n"
      << "inode/directory=recorder.desktop\n";
}

std::multiset<std::string> recorded(const std::string& log, size_t expected) {
  std::multiset<std::string> lines;
  for (int i = 0; i < 300; ++i) {
    lines.clear();
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    if (lines.size() >= expected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return lines;
}

TEST(ShellEngine, OpenerHandsAddressesAndFoldersToTheDesktop) {
  Engine engine;
  std::string log = engine.home() + "/opened";
  install_recorder(engine, log);
  std::filesystem::create_directories(engine.home() + "/Downloads");
  Session s(engine);
  s.run("window.stillHere = true");

  // Link clicks: the ones that would open a new window, or are made with
  // Ctrl or Shift, on the four schemes go to the desktop; the rest do not.
  Json links = s.run(std::string(kLinks) + R"JS(
    return links([['https://127.0.0.1:9/blank', '_blank'], ['file:///etc/hostname', '_blank'],
                  ['mailto:someone@example.com', ''], ['tel:+4412345', ''], ['https://127.0.0.1:9/alt', '_blank']]);
  )JS");
  auto element = [&](int i) { return links[i].begin().value().get<std::string>(); };
  s.command("POST", "/element/" + element(0) + "/click");
  s.command("POST", "/element/" + element(1) + "/click");
  const char* const kClick = R"JS(
    const [link, init] = arguments;
    link.dispatchEvent(new MouseEvent('click', Object.assign({ bubbles: true, cancelable: true, button: 0 }, init)));
  )JS";
  s.run(kClick, {links[2], {{"ctrlKey", true}}});
  s.run(kClick, {links[3], {{"shiftKey", true}}});
  s.run(kClick, {links[4], {{"altKey", true}}});  // left to the webview: no new window

  // The page's own calls.
  EXPECT_EQ(s.wait("const d = arguments[0]; window.corvelline.openUrl('tel:+4499').then(d, (e) => d('error: ' + e))"),
            nullptr);
  EXPECT_EQ(s.wait("const d = arguments[0]; window.corvelline.openUrl('file:///etc/passwd').then(d, (e) => d(e))"),
            "this address cannot be opened: file:///etc/passwd");
  // Without a file manager on the session bus, reveal opens the folder (GIO
  // hands a local folder to the handler as its path).
  std::string saved = engine.home() + "/Downloads/report.pdf";
  std::ofstream(saved) << "pdf";
  EXPECT_EQ(s.wait("const [p, d] = arguments; window.corvelline.reveal(p).then(d, (e) => d('error: ' + e))", {saved}),
            nullptr);

  std::multiset<std::string> expected = {"https://127.0.0.1:9/blank", "mailto:someone@example.com", "tel:+4412345",
                                         "tel:+4499", engine.home() + "/Downloads"};
  EXPECT_EQ(recorded(log, expected.size()), expected);
  EXPECT_EQ(s.run("return [window.stillHere, location.href]"), Json({true, "corvelline://app/index.html"}));
  EXPECT_EQ(s.command("GET", "/window/handles").size(), 1u);
}

TEST(ShellEngine, LocalStorageSurvivesARestart) {
  Engine engine;
  {
    Session s(engine);
    s.run("localStorage.setItem('prefs', JSON.stringify({ interval: '5' }))");
  }
  Session s(engine);
  EXPECT_EQ(s.run("return localStorage.getItem('prefs')"), R"({"interval":"5"})");
}

}  // namespace

// The page draws with the rig's fonts whatever the machine has: every
// family, the page's own and the usual desktop ones, comes out as DejaVu.
TEST(EngineFonts, EveryFamilyDrawsAsTheRigsFont) {
  Engine engine;
  Session s(engine);
  Json widths = s.run(R"JS(
    const ctx = document.createElement('canvas').getContext('2d');
    const width = (family, style) => {
      ctx.font = style + ' 40px ' + family;
      return ctx.measureText('Hamburgefonstiv 0123456789 Wow!').width;
    };
    const out = {};
    for (const [family, as] of [['system-ui', 'DejaVu Sans'], ['Cantarell', 'DejaVu Sans'],
        ['"Noto Sans"', 'DejaVu Sans'], ['Lato', 'DejaVu Sans'], ['"Liberation Sans"', 'DejaVu Sans'],
        ['Ubuntu', 'DejaVu Sans'], ['sans-serif', 'DejaVu Sans'], ['serif', '"DejaVu Serif"'],
        ['monospace', '"DejaVu Sans Mono"']])
      for (const style of ['normal', 'bold'])
        if (width(family, style) !== width(as, style)) out[family + ' ' + style] = [width(family, style), width(as, style)];
    out.distinct = width('serif', 'normal') !== width('sans-serif', 'normal');
    return out;
  )JS");
  EXPECT_EQ(widths, Json({{"distinct", true}}));
}
