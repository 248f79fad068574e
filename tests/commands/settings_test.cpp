// settings and save_setting: the page's preferences in "preferences.json"
// in the configuration folder, read as they are kept and never lost to a
// write that fails, on a disk of the test's own that fills up or turns
// read-only.
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "disks.hpp"
#include "fixture.hpp"

namespace corvelline::testing {
namespace {

// Before any thread starts.
[[maybe_unused]] const bool own = own_mounts();

class Settings : public CommandTest {
 protected:
  std::filesystem::path stored() const { return config() / "preferences.json"; }
  void write(const std::string& text) {
    std::filesystem::create_directories(config());
    std::ofstream(stored(), std::ios::binary) << text;
  }
  // The configuration folder on a small disk of its own.
  Disk& disk() {
    if (!disk_) {
      disk_ = std::make_unique<Disk>(1 << 20);
      disk_->show_at("corvelline", config());
    }
    return *disk_;
  }
  // The files of the configuration folder, the preferences' temporary
  // files included.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(config())) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  void TearDown() override {
    disk_.reset();
    CommandTest::TearDown();
  }

  std::unique_ptr<Disk> disk_;
};

const Json view = {{"pane", "off"}, {"nav", "icons"}, {"tint", "plain"}};
const Json prefs = {{"markRead", "never"}, {"images", "ask"}, {"confirmDelete", "yes"}, {"interval", "5"}};
const Json trusted = Json::array({"@other.example", "ann@gmail.com"});

// What is stored is answered as it was kept, key by key; a file that is
// there but cannot be read is an error, never "nothing stored".
TEST_F(Settings, ReadsWhatIsStoredOrSaysWhyNot) {
  EXPECT_EQ(ok("settings", Json::object()), Json::object()) << "no file is nothing stored";

  struct Case {
    std::string name;
    std::function<void()> make;
    Json answer;        // when it reads
    std::string error;  // when it does not
  };
  const std::vector<Case> cases = {
      {"the page's keys, others left out",
       [&] { write(dump_pretty({{"view", view}, {"prefs", prefs}, {"trustedImages", trusted}, {"other", 1}})); },
       {{"view", view}, {"prefs", prefs}, {"trustedImages", trusted}}, ""},
      {"an empty object", [&] { write("{}"); }, Json::object(), ""},
      {"cut short", [&] { write(R"({"prefs": {"confirmDelete": "ye)"); }, nullptr,
       "could not read the settings: preferences.json is not valid"},
      {"empty", [&] { write(""); }, nullptr, "could not read the settings: preferences.json is not valid"},
      {"not an object", [&] { write(R"(["prefs"])"); }, nullptr,
       "could not read the settings: preferences.json is not valid"},
      {"a folder", [&] { std::filesystem::create_directories(stored()); }, nullptr,
       "could not read the settings: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(stored());
    c.make();
    if (c.error.empty())
      EXPECT_EQ(ok("settings", Json::object()), c.answer);
    else
      EXPECT_EQ(fails("settings", Json::object()), c.error);
  }
}

// Each key is kept whole, beside the others and whatever else the file
// holds; values that are not the page's are refused and change nothing.
TEST_F(Settings, KeepsEachKeyBesideTheOthers) {
  write(R"({"other": [1, 2]})");
  ok("save_setting", {{"key", "prefs"}, {"value", prefs}});
  ok("save_setting", {{"key", "view"}, {"value", Json::object({{"pane", "bottom"}})}});
  ok("save_setting", {{"key", "view"}, {"value", view}});
  ok("save_setting", {{"key", "trustedImages"}, {"value", trusted}});
  const Json all = {{"other", {1, 2}}, {"prefs", prefs}, {"view", view}, {"trustedImages", trusted}};
  EXPECT_EQ(file(stored()), dump_pretty(all));
  EXPECT_EQ(ok("settings", Json::object()), Json({{"view", view}, {"prefs", prefs}, {"trustedImages", trusted}}));
  EXPECT_EQ(std::filesystem::status(stored()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  struct Case {
    std::string key;
    Json value;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"other", 1, "could not save the setting: not a setting: other"},
      {"", Json::object(), "could not save the setting: not a setting: "},
      {"prefs", Json::array(), "could not save the setting: not a value for prefs"},
      {"view", "off", "could not save the setting: not a value for view"},
      {"trustedImages", Json::object(), "could not save the setting: not a value for trustedImages"},
      {"trustedImages", Json::array({std::string(70000, 'a')}), "could not save the setting: the value is over 64 KB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " " + dump(c.value).substr(0, 40));
    EXPECT_EQ(fails("save_setting", {{"key", c.key}, {"value", c.value}}), c.error);
  }
  EXPECT_EQ(file(stored()), dump_pretty(all));
  EXPECT_EQ(names(), std::vector<std::string>{"preferences.json"});
}

// A write that cannot be made (the disk full, or read-only) or a file that
// cannot be read leaves the stored file as it was, says so, and leaves no
// temporary file; once the disk has room again, the next keep is kept.
TEST_F(Settings, AFailedSaveLeavesTheFileAsItWas) {
  if (!have_own_mounts()) GTEST_SKIP() << "no mount namespace of the test's own here (not root?)";
  disk();
  const std::string kept = dump_pretty({{"prefs", prefs}});
  struct Case {
    std::string name;
    std::function<void()> make, undo;
    std::string before;  // the file as the case finds it
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a full disk", [&] { disk().fill(); }, [&] { disk().free(); }, kept,
       "could not save the setting: No space left on device"},
      {"a read-only disk", [&] { disk().read_only(true); }, [&] { disk().read_only(false); }, kept,
       "could not save the setting: Read-only file system"},
      {"a file that is not valid", [] {}, [] {}, R"({"prefs": {"confirmDelete": "yes")",
       "could not save the setting: preferences.json is not valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.before);
    c.make();
    EXPECT_EQ(fails("save_setting", {{"key", "view"}, {"value", view}}), c.error);
    EXPECT_EQ(file(stored()), c.before);
    EXPECT_EQ(names(), std::vector<std::string>{"preferences.json"});
    // Read as it was kept, on the full or read-only disk too.
    if (c.before == kept) {
      EXPECT_EQ(ok("settings", Json::object()), Json({{"prefs", prefs}}));
    }
    c.undo();
  }
  write(kept);
  ok("save_setting", {{"key", "view"}, {"value", view}});
  EXPECT_EQ(file(stored()), dump_pretty({{"prefs", prefs}, {"view", view}}));
}

// Keeps of different keys made at once are all kept: none writes the file
// over another's change.
TEST_F(Settings, KeepsMadeAtOnceAreAllKept) {
  const Json values = {{"view", view}, {"prefs", prefs}, {"trustedImages", trusted}};
  for (int round = 0; round < 30; ++round) {
    std::filesystem::remove_all(config());
    std::vector<std::future<Answer>> answers;
    for (const auto& [key, value] : values.items()) {
      auto p = std::make_shared<std::promise<Answer>>();
      answers.push_back(p->get_future());
      dispatcher_.call("save_setting", {{"key", key}, {"value", value}}, [p](Answer a) { p->set_value(std::move(a)); });
    }
    for (auto& a : answers) ASSERT_TRUE(a.get().ok);
    ASSERT_EQ(ok("settings", Json::object()).size(), 3u) << "round " << round << ": " << file(stored());
  }
}

}  // namespace
}  // namespace corvelline::testing
