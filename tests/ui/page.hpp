// The page test fixture: the test shell under Xvfb, driven by
// WebKitWebDriver, with a home folder of its own and the rig's servers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "rig.hpp"
#include "shell/engine.hpp"

namespace pagetest {

using corvelline::Json;
using shelltest::Engine;
using shelltest::Session;
using namespace std::chrono_literals;

inline std::string message(const std::string& from, const std::string& subject, const std::string& date,
                    const std::string& type, const std::string& body) {
  return "From: " + from + "\r\nTo: Test User <user@example.org>\r\nSubject: " + subject + "\r\nDate: " + date +
         "\r\nMessage-ID: <" + std::to_string(std::hash<std::string>{}(subject)) + "@example.net>\r\n" +
         "MIME-Version: 1.0\r\nContent-Type: " + type + "; charset=utf-8\r\n\r\n" + body + "\r\n";
}

// A sent message with its quoted-printable soft breaks and escapes undone
// (RFC 2045 §6.7), so that what its HTML part holds can be looked for.
inline std::string unfolded(const std::string& data) {
  std::string out;
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '=' && data.compare(i + 1, 2, "\r\n") == 0) {
      i += 2;
    } else if (data[i] == '=' && i + 2 < data.size() && std::isxdigit(static_cast<unsigned char>(data[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(data[i + 2]))) {
      out += static_cast<char>(std::stoi(data.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += data[i];
    }
  }
  return out;
}

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig::trust_test_ca();
    char tmpl[] = "/tmp/cvl-ui-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    ::setenv("HOME", home_.c_str(), 1);
    engine_.emplace();
  }
  void TearDown() override {
    if (session_) {
      EXPECT_EQ(session_->run("return window.pageErrors || []"), Json::array()) << "errors in the page";
    }
    session_.reset();
    engine_.reset();
    std::filesystem::remove_all(home_);
  }

  // Starts the program and collects the page's script errors from then on.
  Session& start() {
    session_.emplace(*engine_);
    session_->run(R"JS(
      window.pageErrors = [];
      addEventListener('error', (e) => pageErrors.push(String(e.message)));
      addEventListener('unhandledrejection', (e) => pageErrors.push(String(e.reason)));
    )JS");
    return *session_;
  }

  // Runs `script` until it answers something other than null, false or "".
  Json until(const std::string& script, const Json& args = Json::array()) {
    auto end = std::chrono::steady_clock::now() + 30s;
    Json v;
    for (;;) {
      v = session_->run(script, args);
      if (!v.is_null() && v != Json(false) && v != Json("")) return v;
      if (std::chrono::steady_clock::now() > end) break;
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "timed out waiting for: " << script << "\nlast answer: " << v;
    return v;
  }

  std::string element(const std::string& selector) {
    Json e = session_->run("return document.querySelector(arguments[0])", {selector});
    if (!e.is_object() || e.empty()) throw std::runtime_error("no element " + selector);
    return e.begin().value().get<std::string>();
  }
  // Scrolls each box around the element `id` the least that shows it whole,
  // as the user brings a control into view before clicking it: where it
  // stands depends on the room the text around it takes.
  void scroll_to(const std::string& id) {
    Json ref = Json::object();
    ref["element-6066-11e4-a52e-4f735466cecf"] = id;
    session_->run("arguments[0].scrollIntoView({block: 'nearest', inline: 'nearest'})", Json::array({ref}));
  }
  // Posts `action` ("click", "value") to the element `selector` finds,
  // brought into view first for a click. A view drawn again between finding
  // the element and acting on it is found again where it now stands, and
  // an element not yet ready for input (a dialog still closing above it, on
  // a loaded machine) is tried again for a few seconds, as the user's
  // pointer or keys would.
  void on_element(const std::string& selector, const std::string& action, const Json& body = Json::object()) {
    auto end = std::chrono::steady_clock::now() + 5s;
    for (;;) {
      try {
        const std::string id = element(selector);
        if (action == "click") scroll_to(id);
        session_->command("POST", "/element/" + id + "/" + action, body);
        return;
      } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        const bool again = what.find("stale element") != std::string::npos ||
                           what.find("element not interactable") != std::string::npos;
        if (!again || std::chrono::steady_clock::now() > end) throw;
        std::this_thread::sleep_for(100ms);
      }
    }
  }
  // A real pointer click, as the user makes it.
  void click(const std::string& selector) { on_element(selector, "click"); }
  // The same for the link with this text in the current frame.
  void click_link(const std::string& text) {
    Json e = session_->run("return Array.from(document.links).find((a) => a.textContent === arguments[0])", {text});
    ASSERT_TRUE(e.is_object() && !e.empty()) << "no link " << text;
    const std::string id = e.begin().value().get<std::string>();
    scroll_to(id);
    session_->command("POST", "/element/" + id + "/click");
  }

  // Fills the open account form with the rig user's account, under `email`
  // and the display name `name`; the named fields of `changes` ("imap_port",
  // "protocol", ...) take their values from it instead.
  void fill_account_form(const rig::User& u, const std::string& email, const std::string& name,
                         const Json& changes = Json::object()) {
    Json fields = {{"name", name},
                   {"email", email},
                   {"password", u.password},
                   {"username", u.name},
                   {"imap_host", rig::host},
                   {"imap_port", std::to_string(rig::imap_tls_port())},
                   {"incoming_security", "tls"},
                   {"smtp_host", rig::host},
                   {"smtp_port", std::to_string(rig::smtp_starttls().port)},
                   {"smtp_security", "starttls"}};
    fields.update(changes);
    fill_form("account-form", fields);
  }

  // Sets the named fields of the form whose id is `form` to the values of
  // `fields` (an object of names and values), as they are.
  void fill_form(const std::string& form, const Json& fields) {
    session_->run(R"JS(
      const form = document.getElementById(arguments[0]);
      for (const [key, value] of Object.entries(arguments[1])) form.elements.namedItem(key).value = value;
    )JS",
                  Json::array({form, fields}));
  }

  // Sets the field `selector` (a text field, a menu) to `value` and tells
  // the page, as a change by the user does once it is over.
  void change_field(const std::string& selector, const std::string& value) {
    session_->run(R"JS(
      const field = document.querySelector(arguments[0]);
      field.value = arguments[1];
      field.dispatchEvent(new Event('change'));
    )JS",
                  {selector, value});
  }

  // Types `email` into the open account form's address field and leaves
  // it, which asks for the servers of that address.
  void enter_email(const std::string& email) { change_field("#account-form [name=email]", email); }

  // Opens the account form with a click on "Add account". The button
  // stands below the list of accounts, which grows as their folders load:
  // a click can land where the button stood a moment before, so it is made
  // again until the form shows.
  void open_account_form() {
    const std::string open = "return document.getElementById('account-dlg').open";
    for (int attempt = 0; attempt < 4; ++attempt) {
      click("#add-account-btn");
      for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
        if (session_->run(open) == Json(true)) return;
        std::this_thread::sleep_for(100ms);
      }
    }
    until(open);
  }

  // Adds the rig user's account through the account form, under `email`
  // and the display name `name`, with the fields of `changes` as given.
  void add_account(const rig::User& u, const std::string& email = "user@example.org",
                   const std::string& name = "Test User", const Json& changes = Json::object()) {
    open_account_form();
    fill_account_form(u, email, name, changes);
    click("#account-save");
    until("return !document.getElementById('account-dlg').open");
  }

  // Opens compose once an account is there, and waits for its editor.
  void open_compose() {
    until("return !document.getElementById('compose-btn').disabled");
    click("#compose-btn");
    editor_html();
  }

  // Sets the named fields of the open compose form ("to", "subject", ...).
  void fill_compose(const Json& fields) { fill_form("compose-form", fields); }

  // Waits until the compose editor's frame holds what the last opening put
  // there; answers its body's HTML.
  std::string editor_html() {
    return session_->wait("editorLoaded.then(() => arguments[0](document.getElementById('editor').contentDocument.body.innerHTML))")
        .get<std::string>();
  }

  // The text of the compose editor's body.
  Json editor_text() { return session_->run("return document.getElementById('editor').contentDocument.body.textContent"); }

  Json subjects() {
    return session_->run(
        "return Array.from(document.querySelectorAll('#messages li:not(.placeholder) .subj'), (e) => e.textContent)");
  }

  // The file in which the core keeps the page's settings.
  std::filesystem::path settings_file() const { return engine_->home() + "/config/corvelline/preferences.json"; }
  // What it holds; null when there is no such file, or it is not JSON.
  Json kept_settings() {
    std::ifstream in(settings_file(), std::ios::binary);
    if (!in) return nullptr;
    std::stringstream text;
    text << in.rdbuf();
    return corvelline::read_json(text.str()).value_or(nullptr);
  }
  // Waits until it holds `expected`, its keys in any order.
  void settings_kept(const Json& expected) {
    for (auto end = std::chrono::steady_clock::now() + 10s;
         unordered(kept_settings()) != unordered(expected) && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(100ms);
    EXPECT_EQ(unordered(kept_settings()), unordered(expected));
  }
  // `j` with the keys of its objects in any order, for comparing.
  static nlohmann::json unordered(const Json& j) { return nlohmann::json::parse(j.dump()); }

  std::string home_;
  std::optional<Engine> engine_;
  std::optional<Session> session_;
};

}  // namespace pagetest
