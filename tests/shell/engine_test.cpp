// The window shell in the real engine: corvelline-webdriver-shell under
// Xvfb, driven by WebKitWebDriver.
#include <gtest/gtest.h>

#include <string>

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

std::string expected_policy() {
  corvelline::shell::PageFiles files;
  return corvelline::shell::policy_with_scripts(corvelline::shell::policy(), files.hashes("/index.html"));
}

TEST(Engine, LoadsTheEmbeddedPage) {
  Engine engine;
  Session s(engine);
  EXPECT_EQ(s.command("GET", "/url"), "corvelline://app/index.html");
  EXPECT_EQ(s.command("GET", "/title"), "Corvelline");
  // app.js ran and its first command came back through the bridge.
  Json status = s.wait(R"JS(
    const done = arguments[0];
    const poll = () => {
      const text = document.getElementById('status').textContent;
      if (text !== 'Starting…') done(text); else setTimeout(poll, 20);
    };
    poll();
  )JS");
  EXPECT_TRUE(status.get<std::string>().starts_with("Ready: ")) << status;
  // The style sheet applies and the logo is served as an image.
  Json look = s.wait(R"JS(
    const done = arguments[0];
    const logo = document.getElementById('logo');
    const report = () => done([getComputedStyle(document.querySelector('h1')).color, logo.naturalWidth]);
    if (logo.complete) report(); else logo.onload = logo.onerror = report;
  )JS");
  EXPECT_EQ(look[0], "rgb(15, 124, 116)");
  EXPECT_GT(look[1].get<int>(), 0);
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

TEST(Engine, PolicyBlocksInlineScriptAndEval) {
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

TEST(Engine, CommandsAnswerThroughTheBridge) {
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

TEST(Engine, RefusesMessagesFromOtherFrames) {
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

TEST(Engine, MainFrameStaysOnTheOrigin) {
  Engine engine;
  Session s(engine);
  const std::string page = "corvelline://app/index.html";
  // A script navigation, a followed link and a new window all stay put.
  s.run("location.href = 'file:///etc/hostname'");
  EXPECT_EQ(s.command("GET", "/url"), page);
  Json link = s.run(R"JS(
    const a = document.createElement('a');
    a.href = 'https://127.0.0.1:9/away';
    a.textContent = 'away';
    document.body.appendChild(a);
    return a;
  )JS");
  s.command("POST", "/element/" + link.begin().value().get<std::string>() + "/click");
  EXPECT_EQ(s.command("GET", "/url"), page);
  EXPECT_EQ(s.run("return window.open('corvelline://app/index.html') === null"), true);
  EXPECT_EQ(s.command("GET", "/window/handles").size(), 1u);
  EXPECT_EQ(s.run("return typeof window.corvelline.invoke"), "function");
}

TEST(Engine, LocalStorageSurvivesARestart) {
  Engine engine;
  {
    Session s(engine);
    s.run("localStorage.setItem('prefs', JSON.stringify({ interval: '5' }))");
  }
  Session s(engine);
  EXPECT_EQ(s.run("return localStorage.getItem('prefs')"), R"({"interval":"5"})");
}

}  // namespace
