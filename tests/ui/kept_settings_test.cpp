// What the user set or saved is kept whatever the disk does: the settings
// survive a start on a full or read-only disk, a change that cannot be kept
// says so, settings that cannot be read are never silently replaced by
// defaults, and "Save all" names each file it could not save. The disks are
// a tmpfs of the test's own, in a mount namespace of the test program's
// own, which the test shell and its engine share.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.hpp"
#include "disks.hpp"
#include "views.hpp"

namespace {

// Before any thread starts.
[[maybe_unused]] const bool own = corvelline::testing::own_mounts();

using corvelline::Json;
using corvelline::testing::Disk;
using namespace std::chrono_literals;

std::string with_pictures(const std::string& from, const std::string& subject) {
  return pagetest::message(from, subject, "Tue, 02 Jan 2024 10:00:00 +0000", "text/html",
                           "<p>Look</p><img src=\"https://127.0.0.1:9/look.png\" alt=\"look\">");
}

// The bytes of the file at `path`; "" when it is not a file.
std::string bytes_of(const std::filesystem::path& path) {
  if (!std::filesystem::is_regular_file(path)) return "";
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class KeptSettings : public pagetest::ViewTest {
 protected:
  void TearDown() override {
    const std::string engine_home = engine_->home();
    ViewTest::TearDown();
    disk_.reset();
    // The folders the disk was shown at, which the engine could not remove.
    std::error_code ec;
    std::filesystem::remove_all(engine_home, ec);
  }

  // The program's configuration and data folders on one small disk. (Not
  // the cache folder: the driver maps a file of its own there for the
  // whole test, which would keep the disk from turning read-only.)
  Disk& disk() {
    if (!disk_) {
      disk_ = std::make_unique<Disk>(32u << 20);
      for (const char* d : {"config", "data"}) disk_->show_at(d, engine_->home() + "/" + d);
    }
    return *disk_;
  }

  // Starts the program and waits until the account's inbox is listed.
  void start_listed(size_t rows) {
    start();
    until("return document.querySelectorAll('#messages li:not(.placeholder)').length === arguments[0]", {rows});
  }
  // Starts the program and waits until it has wired itself and shows the
  // saved account, whether its mail can be read or not.
  void start_wired() {
    start();
    until("return document.querySelector('#accounts .acct') !== null");
  }

  // Closes the window as the user does, with its close button.
  void close_window() {
    pagetest::x_close_window(engine_->display());
    for (auto end = std::chrono::steady_clock::now() + 10s;
         pagetest::x_window_open(engine_->display()) && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(100ms);
    ASSERT_FALSE(pagetest::x_window_open(engine_->display())) << "the window stayed open";
    session_.reset();
  }

  Json toast_is(const std::string& text) {
    return until("return document.getElementById('toast').textContent === arguments[0]", {text});
  }

  // The settings in force in the page.
  Json in_force() {
    return session_->run(R"JS(
      return { view, prefs, trusted, layout: document.getElementById('app').className,
               notice: !document.getElementById('settings-notice').hidden };
    )JS");
  }

  // Opens the settings dialog and sets its select `selector` to `value`, as
  // the user's choice does; answers the dialog's error line once the change
  // has been kept or refused.
  std::string choose(const std::string& selector, const std::string& value) {
    if (session_->run("return document.getElementById('settings-dlg').open") != Json(true)) click("#settings-btn");
    session_->run("document.getElementById('settings-error').textContent = ''");
    change_field("#settings-dlg " + selector, value);
    return session_
        ->wait("keeping.then(() => arguments[0](document.getElementById('settings-error').textContent))")
        .get<std::string>();
  }

  std::unique_ptr<Disk> disk_;
};

// Settings chosen on a disk with room are in force after a start on a full
// disk, and after one on a read-only disk. There a change is in force at
// once but said not to be kept (the settings dialog, the view menu, the
// pictures of a new sender), and once the disk is as before, the next start
// has what was kept.
TEST_F(KeptSettings, SurviveAFullOrReadOnlyDisk) {
  if (!corvelline::testing::have_own_mounts()) GTEST_SKIP() << "no mount namespace of the test's own (not root?)";
  rig::User u = rig::new_user();
  rig::append(u, "INBOX", with_pictures("Olive <olive@other.example>", "Pictures"));
  rig::append(u, "INBOX", with_pictures("Pat <pat@another.example>", "More pictures"));
  disk();
  open_inbox(u, 2);

  open_subject("Pictures");
  click("#show-images");
  toast_is("Pictures from other.example will always show");
  EXPECT_EQ(choose("select[data-pref=confirmDelete]", "yes"), "");
  EXPECT_EQ(choose("select[data-pref=interval]", "5"), "");
  EXPECT_EQ(choose("select[data-view=tint]", "plain"), "");
  const Json chosen = {
      {"view", {{"pane", "right"}, {"nav", "full"}, {"tint", "plain"}}},
      {"prefs", {{"markRead", "open"}, {"images", "ask"}, {"confirmDelete", "yes"}, {"interval", "5"}}},
      {"trusted", {"@other.example"}},
      {"layout", "pane-right nav-full plain"},
      {"notice", false},
  };
  settings_kept({{"trustedImages", {"@other.example"}}, {"prefs", chosen["prefs"]}, {"view", chosen["view"]}});
  const Json kept = kept_settings();
  close_window();

  // The remembered senders change by the pictures of a new sender, or by
  // "Remove" in the settings (which needs no mail: with the configuration
  // folder read-only, mail cannot be read where the passwords are kept in
  // files there).
  const auto allow_another = [&](const std::string& not_kept) {
    open_subject("More pictures");
    click("#show-images");
    toast_is("Pictures from another.example will show only until Corvelline closes: " + not_kept);
    EXPECT_EQ(session_->run("return trusted"), Json({"@other.example", "@another.example"}));
  };
  const auto remove_other = [&](const std::string& not_kept) {
    click("#settings-btn");
    session_->run("document.getElementById('settings-error').textContent = ''");
    click("#trusted-list button");
    until("return document.getElementById('settings-error').textContent === arguments[0]",
          {"This change lasts only until Corvelline closes: " + not_kept});
    EXPECT_EQ(session_->run("return [trusted, document.getElementById('trusted-list').textContent]"),
              Json({Json::array(), "None yet"}));
    click("#settings-close");
  };
  struct Case {
    std::string name;
    std::function<void()> make, undo;
    std::string why;
    std::function<void(const std::string&)> change_trusted;
  };
  const Case cases[] = {
      {"a full disk", [&] { disk().fill(); }, [&] { disk().free(); }, "No space left on device", allow_another},
      {"a read-only disk", [&] { disk().read_only(true); }, [&] { disk().read_only(false); }, "Read-only file system",
       remove_other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    start_wired();
    EXPECT_EQ(unordered(in_force()), unordered(chosen));

    const std::string why = "could not save the setting: " + c.why;
    const std::string not_kept = "This change lasts only until Corvelline closes: " + why;
    EXPECT_EQ(choose("select[data-pref=interval]", "10"), not_kept);
    EXPECT_EQ(session_->run("return prefs.interval"), "10");
    click("#settings-close");
    click("#view-btn");
    click("#view-menu input[name=pane][value=bottom]");
    toast_is(not_kept);
    EXPECT_EQ(session_->run("return document.getElementById('app').className"), "pane-bottom nav-full plain");
    c.change_trusted(why);
    EXPECT_EQ(unordered(kept_settings()), unordered(kept));
    close_window();

    c.undo();
    start_wired();
    EXPECT_EQ(unordered(in_force()), unordered(chosen));
    close_window();
  }
}

// Settings that cannot be read are not replaced by defaults without a word:
// the page says so until the user dismisses it, asks before it deletes, and
// keeps no change over what it could not read.
TEST_F(KeptSettings, UnreadableSettingsAreSaidAndDeletingAsks) {
  rig::User u = rig::new_user();
  rig::append(u, "INBOX", with_pictures("Olive <olive@other.example>", "First"));
  rig::append(u, "INBOX", with_pictures("Olive <olive@other.example>", "Second"));
  start();
  add_account(u);
  close_window();

  struct Case {
    std::string name;
    std::function<void()> make;
    std::string why;
  };
  const Case cases[] = {
      {"not JSON",
       [&] { std::ofstream(settings_file()) << R"({"prefs": {"confirmDelete": "yes", "interval": )"; },
       "preferences.json is not valid"},
      {"a folder", [&] { std::filesystem::create_directories(settings_file()); }, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(settings_file());
    c.make();
    const std::string before = bytes_of(settings_file());
    start_listed(2);
    const std::string why = "could not read the settings: " + c.why;
    Json now = in_force();
    EXPECT_EQ(now["prefs"]["confirmDelete"], "yes");
    EXPECT_EQ(now["notice"], true);
    EXPECT_EQ(session_->run("return document.getElementById('settings-notice-text').textContent"),
              "Corvelline runs with its default settings and asks before deleting: " + why);

    open_subject("Second");
    press("\uE017");
    toast_is("Press Delete again to confirm");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(subjects(), Json({"Second", "First"}));

    EXPECT_EQ(choose("select[data-pref=interval]", "10"),
              "This change lasts only until Corvelline closes: could not save the setting: " + c.why);
    EXPECT_EQ(session_->run("return document.querySelector('select[data-pref=confirmDelete]').value"), "yes");
    click("#settings-close");
    EXPECT_EQ(bytes_of(settings_file()), before);

    // Not a toast: still there after one would have gone, until dismissed.
    std::this_thread::sleep_for(4s);
    EXPECT_EQ(in_force()["notice"], true);
    click("#settings-notice-close");
    EXPECT_EQ(in_force()["notice"], false);
    close_window();
  }
}

// Changes are kept in the order they were made: the keeping of an earlier
// change that is slow to reach the core does not overwrite a later one.
TEST_F(KeptSettings, ChangesAreKeptInTheOrderMade) {
  start();
  until("return document.querySelector('#account-form select[name=provider]').options.length > 1");
  session_->run(R"JS(
    const direct = invoke;
    let slow = true;
    invoke = (cmd, args) => {
      if (cmd !== 'save_setting' || !slow) return direct(cmd, args);
      slow = false;
      return new Promise((done) => setTimeout(done, 1000)).then(() => direct(cmd, args));
    };
  )JS");
  click("#settings-btn");
  change_field("#settings-dlg select[data-pref=interval]", "5");
  change_field("#settings-dlg select[data-pref=interval]", "10");
  std::this_thread::sleep_for(1500ms);
  settings_kept({{"prefs", {{"markRead", "open"}, {"images", "ask"}, {"confirmDelete", "no"}, {"interval", "10"}}}});
}

// Settings the page kept in the engine's own storage are moved to the core
// once, and stay there too, so that a move that fails is made again at the
// next start; what the core keeps comes first.
TEST_F(KeptSettings, OldSettingsAreMovedOnce) {
  if (!corvelline::testing::have_own_mounts()) GTEST_SKIP() << "no mount namespace of the test's own (not root?)";
  // The configuration folder alone on a disk of its own: the engine's
  // storage stays where it can be written.
  Disk config(1u << 20);
  config.show_at("config", engine_->home() + "/config");
  start();
  const Json old = {{"view", {{"pane", "off"}, {"nav", "full"}, {"tint", "color"}}},
                    {"prefs", {{"confirmDelete", "yes"}}},
                    {"trustedImages", {"@other.example"}}};
  session_->run(R"JS(
    for (const [key, value] of Object.entries(arguments[0])) localStorage.setItem(key, JSON.stringify(value));
  )JS",
                Json::array({old}));
  close_window();

  const Json moved = {{"view", {{"pane", "off"}, {"nav", "full"}, {"tint", "color"}}},
                      {"prefs", {{"markRead", "open"}, {"images", "ask"}, {"confirmDelete", "yes"}, {"interval", "2"}}},
                      {"trusted", {"@other.example"}},
                      {"layout", "pane-off nav-full"},
                      {"notice", false}};
  // Refused by a read-only disk: in force all the same, nothing kept.
  config.read_only(true);
  start();
  until("return document.querySelector('#account-form select[name=provider]').options.length > 1");
  EXPECT_EQ(unordered(in_force()), unordered(moved));
  close_window();
  EXPECT_EQ(kept_settings(), nullptr);

  config.read_only(false);
  start();
  until("return document.querySelector('#account-form select[name=provider]').options.length > 1");
  EXPECT_EQ(unordered(in_force()), unordered(moved));
  settings_kept({{"view", moved["view"]}, {"prefs", moved["prefs"]}, {"trustedImages", moved["trusted"]}});
  EXPECT_EQ(session_->run("return localStorage.getItem('prefs')"), old["prefs"].dump());
  // A change kept by the core holds over what the engine's storage still has.
  EXPECT_EQ(choose("select[data-pref=confirmDelete]", "no"), "");
  close_window();
  start();
  until("return document.querySelector('#account-form select[name=provider]').options.length > 1");
  EXPECT_EQ(session_->run("return prefs.confirmDelete"), "no");
}

// "Save all" into a Downloads folder with room for one of two files says
// how many were saved and names the other with why it was not.
TEST_F(KeptSettings, SaveAllNamesEachFileNotSaved) {
  if (!corvelline::testing::have_own_mounts()) GTEST_SKIP() << "no mount namespace of the test's own (not root?)";
  const std::string downloads = home_ + "/Downloads";
  Disk room(1u << 20);
  room.show_at("Downloads", downloads);
  std::filesystem::create_directories(engine_->home() + "/config");
  std::ofstream(engine_->home() + "/config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads << "\"\n";

  const std::string bytes = corvelline::base64(std::string(600 * 1024, 'x'));
  std::string wrapped;
  for (size_t at = 0; at < bytes.size(); at += 76) wrapped += bytes.substr(at, 76) + "\r\n";
  std::string mail = "From: Bob <bob@example.net>\r\nTo: user@example.org\r\nSubject: Two files\r\n"
                     "Date: Tue, 02 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nFiles\r\n";
  for (const char* name : {"first.bin", "second.bin"})
    mail += std::string("--b\r\nContent-Type: application/octet-stream; name=") + name +
            "\r\nContent-Disposition: attachment; filename=" + name +
            "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + wrapped;
  mail += "--b--\r\n";
  rig::User u = rig::new_user();
  rig::append(u, "INBOX", mail);
  open_inbox(u, 1);
  open_subject("Two files");
  session_->run(R"JS(
    Array.from(document.querySelectorAll('#r-attachments button')).find((b) => b.textContent === '⬇ Save all 2').click();
  )JS");
  until("const t = document.getElementById('toast'); return !t.hidden && t.textContent.startsWith('Saved ')");
  const std::string text = session_->run("return document.getElementById('toast').innerText").get<std::string>();
  EXPECT_TRUE(text.starts_with("Saved 1 file to Downloads\nsecond.bin was not saved: ")) << text;
  EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
  std::vector<std::string> saved;
  for (const auto& e : std::filesystem::directory_iterator(downloads)) saved.push_back(e.path().filename());
  EXPECT_EQ(saved, std::vector<std::string>{"first.bin"});
}

}  // namespace
