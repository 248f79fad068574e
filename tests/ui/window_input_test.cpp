// What the user does with the keyboard, the mouse, the clipboard and drags
// from other programs, in the real window against the rig: the engine's own
// menus, keys and drops never navigate or reload the page, the desktop's
// editing keys work in every field, one key press acts once, files dropped
// onto compose are attached, and HTML pasted or dropped into the editor is
// cleaned as the reader cleans mail, the pictures it names (in its styles
// too) going in only as the draft takes them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/base64.hpp"
#include "parsed.hpp"
#include "pictures.hpp"
#include "proxy.hpp"
#include "rig.hpp"
#include "rig_util.hpp"
#include "views.hpp"

namespace {

using corvelline::Json;
using pagetest::message;
using pagetest::unfolded;
using namespace std::chrono_literals;

using Point = std::pair<int, int>;

// A named pipe, and a watch on whether anything opened it for reading: such
// an open waits for a writer, so after a few seconds the watch opens it for
// writing, which lets the reader go on, and notes that it had to.
class PipeWatch {
 public:
  explicit PipeWatch(std::string path) : path_(std::move(path)) {
    if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("no pipe at " + path_);
    watch_ = std::thread([this] {
      for (int tick = 0; !stop_; ++tick) {
        std::this_thread::sleep_for(100ms);
        if (tick < 50) continue;
        // Opening for writing without waiting succeeds only with a reader.
        int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
          opened_ = true;
          close(fd);
        }
      }
    });
  }
  ~PipeWatch() {
    stop_ = true;
    watch_.join();
  }
  PipeWatch(const PipeWatch&) = delete;
  PipeWatch& operator=(const PipeWatch&) = delete;
  // Whether something held the pipe open for reading.
  bool opened() const { return opened_; }

 private:
  std::string path_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> opened_{false};
  std::thread watch_;
};

class WindowInput : public pagetest::ViewTest {
 protected:
  void open_row(const std::string& subject) {
    session_->run(R"JS(
      Array.from(document.querySelectorAll('#messages li'))
        .find((li) => li.querySelector('.subj')?.textContent === arguments[0]).click();
    )JS",
                  {subject});
    until("return state.open && document.getElementById('r-subject').textContent === arguments[0] && "
          "document.getElementById('r-body').contentDocument.readyState === 'complete'",
          {subject});
  }

  // A new user whose inbox, listed in the page, holds one message to reply
  // to: "Plans", from Bob, whose pictures are not shown.
  rig::User new_user_with_plans() {
    rig::User u = rig::new_user();
    rig::append(u, "INBOX",
                message("Bob <bob@example.net>", "Plans", "Tue, 02 Jan 2024 10:00:00 +0000", "text/html",
                        "<p>Where are the plans?</p>"));
    open_inbox(u, 1);
    return u;
  }

  // The centre of the element on the screen (the window sits at the
  // screen's corner, without a frame); `inside` is a selector in the
  // document of the frame `selector`.
  Point at(const std::string& selector, const std::string& inside = "") {
    Json p = session_->run(R"JS(
      const [selector, inside] = arguments;
      let e = document.querySelector(selector);
      let left = 0, top = 0;
      if (inside) {
        const frame = e.getBoundingClientRect();
        left = frame.left + e.clientLeft;
        top = frame.top + e.clientTop;
        e = e.contentDocument.querySelector(inside);
      }
      const box = e.getBoundingClientRect();
      return [Math.round(left + box.left + box.width / 2), Math.round(top + box.top + box.height / 2)];
    )JS",
                           {selector, inside});
    return {p[0].get<int>(), p[1].get<int>()};
  }
  void x_click(Point p, int button = 1) { pagetest::x_click(engine_->display(), p.first, p.second, button); }
  void x_keys(const std::vector<std::string>& keys) { pagetest::x_keys(engine_->display(), keys); }

  // The lines the test shell wrote to its file `name`.
  std::vector<std::string> lines_of(const std::string& name) {
    std::ifstream f(engine_->home() + "/data/" + name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(f, line);) lines.push_back(line);
    return lines;
  }
  // The context menus the window has shown so far, one line each with the
  // nicknames of its entries (the test shell writes them down).
  std::vector<std::string> menus() { return lines_of("menu-log"); }
  // A right click at `p`, as a person makes one: the next waits until the
  // engine has asked for this one's menu (shown or refused). Clicks that
  // come faster than the engine answers get their menus mixed up.
  void right_click(Point p) {
    const size_t before = lines_of("menu-asks").size();
    x_click(p, 3);
    auto end = std::chrono::steady_clock::now() + 30s;
    while (lines_of("menu-asks").size() == before && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(20ms);
    if (lines_of("menu-asks").size() == before) ADD_FAILURE() << "the engine asked for no menu";
  }
  // The menu a right click at `p` shows (the caller closes it); "" when it
  // shows none.
  std::string menu_at(Point p) {
    const size_t before = menus().size();
    right_click(p);
    // Written down just after the engine asked.
    auto end = std::chrono::steady_clock::now() + 10s;
    while (menus().size() == before && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
    auto all = menus();
    if (all.size() == before) {
      ADD_FAILURE() << "no menu";
      return "";
    }
    return all.back();
  }

  // Another program drags `what` ({"files", path...}, {"links", uri...} or
  // {"html", html, text}) to the point and lets go there.
  std::string drag(Point to, const std::vector<std::string>& what) {
    std::vector<std::string> args{"drag", std::to_string(to.first), std::to_string(to.second)};
    args.insert(args.end(), what.begin(), what.end());
    pagetest::OtherProgram program(engine_->display(), args);
    return program.line();
  }

  // Whether the page still takes the pointer as a drag from outside, and
  // whether the file field over compose is shown.
  Json drag_state() {
    return session_->run("return [document.documentElement.classList.contains('outside-drag'), "
                         "!document.getElementById('drop-files').hidden]");
  }
  // Another program owns the clipboard with `args` (see tests/ui/desktop).
  std::unique_ptr<pagetest::OtherProgram> own_clipboard(const std::vector<std::string>& args) {
    auto program = std::make_unique<pagetest::OtherProgram>(engine_->display(), args);
    EXPECT_EQ(program->line(), "ready");
    return program;
  }
  // Pastes with Ctrl+V into the editor, or the field `selector`.
  void paste_into(const std::string& selector = "#editor") {
    click(selector);
    if (selector == "#editor") until("return document.activeElement.id === 'editor'");
    x_keys({"Control_L", "v"});
  }
  std::string toast() { return session_->run("return document.getElementById('toast').textContent").get<std::string>(); }
  Json attached() {
    return session_->run(
        "return Array.from(document.querySelectorAll('#compose-files li'), (li) => li.textContent.replace(/✕$/, ''))");
  }
  // The HTML part of a sent message as a receiver's program shows it: in a
  // frame of the page, whose document `script` (a function body) looks at
  // as `doc`; answers what it returns.
  Json in_shown_html(const std::string& html, const std::string& script) {
    return session_->wait("const look = (doc) => {" + script + R"JS(};
      const [html, done] = arguments;
      const frame = document.createElement('iframe');
      frame.style.width = '700px';
      frame.srcdoc = html;
      frame.addEventListener('load', () => { done(look(frame.contentDocument)); frame.remove(); });
      document.body.appendChild(frame);
    )JS",
                          {html});
  }
  Json toast_is(const std::string& text) {
    return until("return document.getElementById('toast').textContent === arguments[0]", {text});
  }
  void clear_toast() { session_->run("document.getElementById('toast').textContent = ''"); }
  // Marks the document, to tell later whether it is still the same one.
  void mark_page() { session_->run("window.stillHere = true"); }
  bool same_page() {
    try {
      return session_->run("return window.stillHere === true && location.href === 'corvelline://app/index.html'") ==
             true;
    } catch (const std::exception&) {
      return false;  // between documents
    }
  }
};

// A function body over `doc`: the texts of lists and paragraphs in it that
// are not shown whole. The first letter of each run of text, list markers
// written as text included, stands inside every box that clips it (one
// that paints only within itself, or hides its overflow, and the window);
// an item of a list shows its marker, with room for it beside the item.
const std::string kCutIn = R"JS(
  const win = doc.defaultView;
  const problems = [];
  const clipLeft = (el) => {
    let clip = 0;
    for (let a = el.parentElement; a; a = a.parentElement) {
      const cs = win.getComputedStyle(a);
      if (/paint|content|strict/.test(cs.contain) || cs.overflowX !== 'visible')
        clip = Math.max(clip, a.getBoundingClientRect().left + a.clientLeft);
    }
    return clip;
  };
  for (const el of doc.querySelectorAll('p, li')) {
    const text = el.textContent.replace(/\s+/g, ' ').trim();
    if (!text) continue;
    const clip = clipLeft(el);
    const walker = doc.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let node; (node = walker.nextNode());) {
      const at = node.data.search(/[^\s\u00a0]/);
      if (at < 0) continue;
      const range = doc.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + 1);
      const box = range.getBoundingClientRect();
      if (box.width && box.left < clip - 0.5) problems.push('cut: ' + node.data.trim());
    }
    if (el.localName === 'li') {
      const cs = win.getComputedStyle(el);
      if (cs.listStyleType === 'none') problems.push('no marker: ' + text);
      else if (cs.listStylePosition === 'outside' && el.getBoundingClientRect().left - clip < parseFloat(cs.fontSize))
        problems.push('no room for the marker: ' + text);
    }
  }
  return problems;
)JS";

// The list items of the office fixtures (tests/data/office), with the
// markers written before them.
const std::vector<std::string> kWordItems = {"Monday", "Tuesday", "Wednesday", "1.", "Write the report",
                                             "3.", "Wait for answers"};
const std::vector<std::string> kOutlookItems = {"Welcome and minutes", "Wednesday outing", "Last year's figures",
                                                "Ideas for the outing"};

const corvelline::smtp::testing::Leaf* leaf_of(const corvelline::smtp::testing::Parsed& p, const std::string& type) {
  for (const auto& leaf : p.leaves)
    if (leaf.type == type && leaf.filename.empty()) return &leaf;
  return nullptr;
}

const std::set<std::string> kEditing = {"cut", "copy", "custom:paste", "custom:paste-as-plain-text", "delete", "select-all",
                                        "insert-emoji", "unicode", "input-methods", "spelling-guess",
                                        "no-guesses-found", "ignore-spelling", "learn-spelling", "ignore-grammar", "-"};

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A right click shows a menu only where something can be edited (or
// copied), and then only with editing entries: nothing there goes back,
// forward, stops or reloads. Choosing from the engine's old menu does
// nothing to a draft.
TEST_F(WindowInput, ContextMenusHoldOnlyEditing) {
  rig::User u = rig::new_user();
  rig::append(u, "INBOX",
              message("Bob <bob@example.net>", "Hello", "Tue, 02 Jan 2024 10:00:00 +0000", "text/html",
                      "<p>Some text in the message.</p><p><a href=\"https://example.com/\">a link</a></p>"
                      "<img width=\"40\" height=\"40\" src=\"data:image/gif;base64,"
                      "R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7\">"));
  open_inbox(u, 1);
  mark_page();
  open_row("Hello");

  // No menu where nothing can be edited: the list's title, the message's
  // text, its link, its picture. The next menu, the search field's, is the
  // first one shown.
  right_click(at("#list-title"));
  for (const char* inside : {"p", "a", "img"}) right_click(at("#r-body", inside));
  std::string line = menu_at(at("#search"));
  x_key("Escape");
  EXPECT_EQ(menus().size(), 1u) << line;
  for (const auto& w : words(line)) EXPECT_TRUE(kEditing.count(w)) << line;
  EXPECT_EQ(line.rfind("cut copy custom:paste", 0), 0u) << line;

  // Selected text of the message can be copied.
  session_->run(R"JS(
    const doc = document.getElementById('r-body').contentDocument;
    doc.getSelection().selectAllChildren(doc.querySelector('p'));
  )JS");
  EXPECT_EQ(menu_at(at("#r-body", "p")), "copy");
  x_key("Escape");

  // A draft, and a right click beside the editor, where the engine's menu
  // offered Back, Forward, Stop and Reload: Up and Enter chose Reload.
  open_compose();
  click("#editor");
  until("return document.activeElement.id === 'editor'");
  x_type("draft");
  until("return document.getElementById('editor').contentDocument.body.textContent === 'draft'");
  size_t shown = menus().size();
  right_click(at("#compose-form .editor-bar .grow"));
  std::this_thread::sleep_for(500ms);
  x_key("Up");
  x_key("Return");
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(same_page());
  EXPECT_EQ(menus().size(), shown);
  EXPECT_EQ(session_->run("return document.getElementById('compose-dlg').open"), true);
  EXPECT_EQ(editor_text(), "draft");

  // The editor's menu edits.
  line = menu_at(at("#editor"));
  x_key("Escape");
  for (const auto& w : words(line)) EXPECT_TRUE(kEditing.count(w)) << line;
  EXPECT_NE(line.find("custom:paste custom:paste-as-plain-text"), std::string::npos) << line;
}

// Whatever asks the engine to reload the page or show another document in
// its place, by script, key, mouse button or a dropped link, the page stays
// with what it holds.
TEST_F(WindowInput, NothingReloadsOrLeavesThePage) {
  rig::User u = rig::new_user();
  rig::append(u, "INBOX",
              message("Bob <bob@example.net>", "Hello", "Tue, 02 Jan 2024 10:00:00 +0000", "text/html", "<p>Hi</p>"));
  open_inbox(u, 1);
  mark_page();
  open_row("Hello");

  for (const char* script :
       {"location.reload()", "history.go(0)", "location.href = 'corvelline://app/logo.svg'",
        "location.replace('corvelline://app/index.html?again')",
        "const f = document.createElement('form'); f.method = 'post'; f.action = 'corvelline://app/index.html';"
        "document.body.appendChild(f); f.submit();"}) {
    SCOPED_TRACE(script);
    session_->run(script);
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(same_page());
  }

  // Keys and buttons that browsers bind to reloading and going back, in
  // the page and in the message.
  for (Point p : {at("#list-title"), at("#r-body")}) {
    x_click(p);
    for (const std::vector<std::string>& keys :
         std::vector<std::vector<std::string>>{{"F5"}, {"Control_L", "r"}, {"Control_L", "Shift_L", "r"},
                                               {"Alt_L", "Left"}, {"BackSpace"}, {"XF86Back"}, {"XF86Reload"}})
      x_keys(keys);
    x_click(p, 8);
    x_click(p, 9);
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(same_page());
  }

  // Links dragged in from another program: to the web, and to an address
  // of the page's own.
  EXPECT_EQ(drag(at("#list-title"), {"links", "corvelline://app/logo.svg"}), "refused");
  EXPECT_EQ(drag(at("#r-body"), {"links", "https://example.com/"}), "refused");
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(same_page());
}

// Undo, redo, cut, copy, paste and select all, from the keyboard, in the
// editor and in the page's text fields.
TEST_F(WindowInput, EditingKeysWorkInEveryField) {
  rig::User u = rig::new_user();
  open_inbox(u, 0);
  open_compose();
  struct Field {
    std::string click;  // what the user clicks to type there
    std::string value;  // JS: what it holds
  };
  const Field fields[] = {
      {"#editor", "return document.getElementById('editor').contentDocument.body.textContent"},
      {"#compose-form [name=to]", "return document.querySelector('#compose-form [name=to]').value"},
      {"#compose-form [name=subject]", "return document.querySelector('#compose-form [name=subject]').value"},
  };
  auto check = [&](const Field& f) {
    SCOPED_TRACE(f.click);
    click(f.click);
    const auto holds = [&](const std::string& text) {
      until(f.value + " === arguments[0]", {text});
      std::this_thread::sleep_for(200ms);
      EXPECT_EQ(session_->run(f.value), text);
    };
    x_type("abc");
    holds("abc");
    x_keys({"Control_L", "z"});
    holds("");
    x_keys({"Control_L", "Shift_L", "z"});
    holds("abc");
    x_keys({"Control_L", "z"});
    holds("");
    x_keys({"Control_L", "y"});
    holds("abc");
    x_keys({"Control_L", "a"});
    x_keys({"Control_L", "x"});
    holds("");
    x_keys({"Control_L", "v"});
    holds("abc");
    x_keys({"Control_L", "a"});
    x_keys({"Control_L", "c"});
    x_key("End");
    // A paste from the keyboard is read from the clipboard and, in the
    // editor, cleaned before it goes in: keys pressed a moment before may
    // come after it.
    std::this_thread::sleep_for(300ms);
    x_keys({"Shift_L", "Insert"});
    holds("abcabc");
    x_keys({"Control_L", "z"});
    holds("abc");
  };
  for (const Field& f : fields) check(f);
  click("#compose-cancel");
  check({"#search", "return document.getElementById('search').value"});

  // Where nothing is edited, they change nothing.
  click("#list-title");
  x_keys({"Control_L", "z"});
  x_keys({"Control_L", "y"});
  x_keys({"Control_L", "z"});
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(session_->run("return document.getElementById('search').value"), "abc");
}

// One press of a key acts once, wherever the focus is: Delete with "Ask
// before deleting" only asks, from the message's text as from the rest of
// the reader, also when the key is held down; the second press deletes.
// Escape in compose reaches the page once.
TEST_F(WindowInput, OneKeyPressActsOnce) {
  rig::User u = rig::new_user();
  for (const char* subject : {"First", "Second"})
    rig::append(u, "INBOX",
                message("Bob <bob@example.net>", subject, "Tue, 02 Jan 2024 10:00:00 +0000", "text/html",
                        "<p>Click on this text.</p>"));
  open_inbox(u, 2);
  session_->run(R"JS(
    prefs.confirmDelete = 'yes';
    window.deletes = 0;
    const counted = invoke;
    invoke = (cmd, args) => {
      if (cmd === 'delete_message') deletes += 1;
      return counted(cmd, args);
    };
  )JS");
  const auto asks_only = [&](const std::string& subject) {
    toast_is("Press Delete again to confirm");
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(session_->run("return deletes"), 0);
    EXPECT_EQ(session_->run("return document.getElementById('r-subject').textContent"), subject);
  };
  struct Case {
    std::string name;
    std::string focus;  // clicked before the key
    bool held;
  };
  const Case cases[] = {
      {"in the message's text", "#r-body", false},
      {"held in the message's text", "#r-body", true},
      {"held on the subject", "#r-subject", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_row("First");
    clear_toast();
    click(c.focus);
    if (c.held)
      pagetest::x_key_held(engine_->display(), "Delete", 1500);
    else
      x_key("Delete");
    asks_only("First");
    session_->run("document.getElementById('back-btn').click(); armedUid = null;");
  }
  open_row("First");
  click("#r-body");
  x_key("Delete");
  asks_only("First");
  x_key("Delete");
  until("return deletes === 1 && document.querySelectorAll('#messages li:not(.placeholder)').length === 1");

  // Escape in a field of compose reaches the page once, as the key itself;
  // in the editor once, from the window.
  session_->run(R"JS(
    window.keys = [];
    document.addEventListener('keydown', (e) => keys.push('key ' + e.key), true);
    document.addEventListener('corvelline-key', (e) => keys.push('window ' + e.detail));
  )JS");
  open_compose();
  click("#compose-form [name=to]");
  x_key("Escape");
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(session_->run("return keys"), Json({"key Escape"}));
  if (!session_->run("return document.getElementById('compose-dlg').open").get<bool>()) click("#compose-btn");
  editor_html();
  session_->run("keys = []");
  click("#editor");
  until("return document.activeElement.id === 'editor'");
  x_key("Escape");
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(session_->run("return keys"), Json({"window Escape"}));
}

// Files from a file manager dropped onto the compose dialog are attached,
// under the attach control's limit, and never become a link or text;
// dropped anywhere else they change nothing.
TEST_F(WindowInput, FilesDroppedOntoComposeAreAttached) {
  rig::User u = rig::new_user();
  rig::append(u, "INBOX",
              message("Bob <bob@example.net>", "Hello", "Tue, 02 Jan 2024 10:00:00 +0000", "text/html", "<p>Hi</p>"));
  const std::string notes = home_ + "/notes.txt";
  std::ofstream(notes) << "some notes\n";
  const std::string big = home_ + "/big.bin";
  std::ofstream(big).close();
  std::filesystem::resize_file(big, 26214401);
  open_inbox(u, 1);
  mark_page();

  // Outside compose: on the list, and on the open message.
  drag(at("#list-title"), {"files", notes});
  open_row("Hello");
  drag(at("#r-body"), {"files", notes});
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(same_page());
  EXPECT_EQ(session_->run("return [document.getElementById('compose-dlg').open, "
                          "document.getElementById('r-body').contentDocument.body.textContent.trim()]"),
            Json({false, "Hi"}));
  // The page's own drags go on as before: a message dragged onto a folder
  // moves there.
  Point row = at("#messages li"), archive = at("#accounts .folder[title=Archive]");
  pagetest::x_drag(engine_->display(), row.first, row.second, archive.first, archive.second);
  until("return document.querySelector('#messages li.placeholder')?.textContent === 'No messages'");
  EXPECT_EQ(rig::messages(u, "Archive").size(), 1u);

  open_compose();
  fill_compose({{"to", "dave@example.com"}, {"subject", "Files"}});
  EXPECT_EQ(drag(at("#editor"), {"files", notes}), "dropped");
  until("return document.querySelectorAll('#compose-files li').length === 1");
  EXPECT_EQ(drag(at("#compose-form [name=to]"), {"files", notes}), "dropped");
  until("return document.querySelectorAll('#compose-files li').length === 2");
  drag(at("#compose-form [name=subject]"), {"files", big});
  toast_is("big.bin is over 25 MB");
  EXPECT_EQ(attached(), Json({"📎 notes.txt (1 KB)", "📎 notes.txt (1 KB)"}));
  EXPECT_EQ(session_->run("return document.querySelector('#compose-form [name=to]').value"), "dave@example.com");
  std::string html = editor_html();
  EXPECT_EQ(html.find("file:"), std::string::npos) << html;
  EXPECT_EQ(html.find("notes"), std::string::npos) << html;

  const std::string sent = send_and_receive(u);
  EXPECT_EQ(sent.find("file:"), std::string::npos);
  size_t files = 0;
  for (size_t at = 0; (at = sent.find("filename=\"notes.txt\"", at)) != std::string::npos; ++at) ++files;
  EXPECT_EQ(files, 2u) << sent;
  EXPECT_TRUE(same_page());
}

// HTML pasted into the editor (the keys, the context menu, the middle
// button) or dropped into it is cleaned on the way in, as the reader cleans
// mail: forms and their fields, frames, objects, embeds and videos from
// remote servers never reach the editor or the message sent. Elsewhere the
// clipboard pastes as usual.
TEST_F(WindowInput, PastedAndDroppedHtmlIsCleaned) {
  rig::User u = rig::new_user();
  open_inbox(u, 0);
  const std::string web =
      "<form action=\"https://evil.example/collect\" method=\"post\"><input name=\"card\" value=\"1234\">"
      "<button>Pay</button></form><iframe src=\"https://evil.example/frame\"></iframe>"
      "<object data=\"https://evil.example/object\"></object><embed src=\"https://evil.example/embed\">"
      "<video src=\"https://evil.example/video.mp4\"></video>"
      "<p><b>Kept bold</b> and <a href=\"https://example.com/page\">a link</a></p>";
  pagetest::OtherProgram clipboard(engine_->display(), {"clipboard", web, "dave@example.com"});
  ASSERT_EQ(clipboard.line(), "ready");

  open_compose();
  // Plain text where the focus is in a field.
  click("#compose-form [name=to]");
  x_keys({"Control_L", "v"});
  until("return document.querySelector('#compose-form [name=to]').value === 'dave@example.com'");

  const auto pasted = [&](size_t n) {
    until("return (document.getElementById('editor').contentDocument.body.innerHTML.match(/Kept bold/g) || [])"
          ".length === arguments[0]",
          {n});
  };
  click("#editor");
  x_keys({"Control_L", "v"});
  pasted(1);
  x_keys({"Shift_L", "Insert"});
  pasted(2);
  x_click(at("#editor"), 2);
  pasted(3);
  // The menu's first entry that can be chosen without a selection: Paste.
  EXPECT_NE(menu_at(at("#editor")).find("custom:paste"), std::string::npos);
  x_key("Down");
  x_key("Return");
  pasted(4);
  EXPECT_EQ(drag(at("#editor"), {"html", web, "Kept bold and a link"}), "dropped");
  pasted(5);

  std::string html = editor_html();
  for (const char* gone : {"<form", "<input", "1234", "<button", "<iframe", "<object", "<embed", "<video", "evil"})
    EXPECT_EQ(html.find(gone), std::string::npos) << gone << " in " << html;
  EXPECT_NE(html.find("<b"), std::string::npos) << html;
  EXPECT_NE(html.find("href=\"https://example.com/page\""), std::string::npos) << html;

  click("#compose-form [name=subject]");
  x_type("pasted");
  const std::string sent = unfolded(send_and_receive(u));
  for (const char* gone : {"<form", "<input", "<iframe", "<object", "<embed", "<video", "evil"})
    EXPECT_EQ(sent.find(gone), std::string::npos) << gone << " in " << sent;
  EXPECT_NE(sent.find("Kept bold"), std::string::npos) << sent;
}

// Text and web content dragged in from another program go into the editor
// however long the pointer rests before it lets go; links offered as a list
// of addresses alone go in as links, and local files offered so are
// attached. Whatever the drop, the page is done with the drag at once: its
// frames take the pointer again and the file field over compose is gone,
// with the pointer still where it let go.
TEST_F(WindowInput, DropsGoInHoweverLongThePointerRests) {
  rig::User u = rig::new_user();
  open_inbox(u, 0);
  const std::string notes = home_ + "/notes.txt";
  std::ofstream(notes) << "some notes\n";
  open_compose();
  struct Case {
    const char* name;
    std::vector<std::string> what;
    std::string went_in;  // JS: true once the drop is in the draft
  };
  const auto holds = [](const std::string& href) {
    return "return !!document.getElementById('editor').contentDocument.querySelector('a[href=\"" + href + "\"]')";
  };
  const auto says = [](const std::string& text) {
    return "return document.getElementById('editor').contentDocument.body.textContent.includes('" + text + "')";
  };
  const Case cases[] = {
      {"web content, resting", {"rest", "800", "html", "<b>Bold rested</b>", "Bold rested"}, says("Bold rested")},
      {"text alone, resting", {"rest", "800", "html", "", "Plain rested"}, says("Plain rested")},
      {"a link as an address alone", {"uris", "https://example.com/only"}, holds("https://example.com/only")},
      {"a link as an address alone, resting",
       {"rest", "800", "uris", "https://example.com/rested"},
       holds("https://example.com/rested")},
      {"a file as an address alone", {"uris", "file://" + notes},
       "return document.querySelectorAll('#compose-files li').length === 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drag(at("#editor"), c.what), "dropped");
    until(c.went_in);
    until("return !document.documentElement.classList.contains('outside-drag') && "
          "document.getElementById('drop-files').hidden");
  }
  EXPECT_EQ(attached(), Json({"📎 notes.txt (1 KB)"}));
}

// Files dropped together: every one that can be read is attached, in their
// order, and one message names the others (over the limit, a file that is
// not there, and what is no file: a folder, a named pipe). Nothing that is
// no regular file reaches the engine, which opens each file it is given on
// the page's main thread: a named pipe held the page there until some
// program wrote to it.
TEST_F(WindowInput, EveryReadableDroppedFileIsAttached) {
  rig::User u = rig::new_user();
  open_inbox(u, 0);
  const std::string dir = home_ + "/files";
  std::filesystem::create_directories(dir + "/Photos");
  std::ofstream(dir + "/a.txt") << "first\n";
  std::ofstream(dir + "/b.txt") << "second\n";
  std::ofstream(dir + "/big.bin").close();
  std::filesystem::resize_file(dir + "/big.bin", 26214401);
  PipeWatch pipe(dir + "/pipe");
  open_compose();
  fill_compose({{"to", "dave@example.com"}, {"subject", "Files"}});
  EXPECT_EQ(drag(at("#editor"), {"files", dir + "/a.txt", dir + "/Photos", dir + "/gone.txt", dir + "/pipe",
                                 dir + "/b.txt", dir + "/big.bin"}),
            "dropped");
  until("return document.querySelectorAll('#compose-files li').length === 2");
  EXPECT_EQ(attached(), Json({"📎 a.txt (1 KB)", "📎 b.txt (1 KB)"}));
  until("return document.getElementById('toast').textContent.includes('could not be read')");
  EXPECT_EQ(toast(), "big.bin is over 25 MB. gone.txt could not be read. Photos and pipe are not files and were not "
                     "attached");
  EXPECT_EQ(drag_state(), Json({false, false}));

  // Nothing but what is no file: nothing is attached, and the message says
  // so.
  clear_toast();
  EXPECT_EQ(drag(at("#editor"), {"files", dir + "/pipe"}), "dropped");
  toast_is("pipe is not a file and was not attached");
  until("return !document.documentElement.classList.contains('outside-drag') && "
        "document.getElementById('drop-files').hidden");
  EXPECT_FALSE(pipe.opened());

  auto sent = send_draft(u);
  std::vector<std::string> names;
  for (const auto& leaf : sent.leaves)
    if (!leaf.filename.empty()) names.push_back(leaf.filename + ": " + leaf.content);
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt: first\n", "b.txt: second\n"}));
}

// A picture alone on the clipboard, as screenshot tools leave it, is
// attached to the draft as a PNG file from the editor or a field; anywhere
// else, or when it cannot be read, a message says it went nowhere.
TEST_F(WindowInput, APastedPictureIsAttached) {
  rig::User u = rig::new_user();
  open_inbox(u, 0);
  {
    auto picture = own_clipboard({"picture", "40", "30"});
    paste_into("#search");
    toast_is("A picture can be pasted only into a message being written");
    EXPECT_EQ(session_->run("return document.getElementById('search').value"), "");
    open_compose();
    fill_compose({{"to", "dave@example.com"}, {"subject", "Screenshot"}});
    paste_into();
    until("return document.querySelectorAll('#compose-files li').length === 1");
    paste_into("#compose-form [name=subject]");
    until("return document.querySelectorAll('#compose-files li').length === 2");
    EXPECT_EQ(session_->run("return document.querySelector('#compose-form [name=subject]').value"), "Screenshot");
  }
  clear_toast();
  {
    auto broken = own_clipboard({"picture", "broken"});
    paste_into();
    toast_is("The picture on the clipboard was not pasted (not a picture)");
  }
  EXPECT_EQ(attached(), Json({"📎 Pasted image.png (1 KB)", "📎 Pasted image.png (1 KB)"}));
  auto sent = send_draft(u);
  size_t pictures = 0;
  for (const auto& leaf : sent.leaves) {
    if (leaf.filename.empty()) continue;
    SCOPED_TRACE(leaf.filename);
    ++pictures;
    EXPECT_EQ(leaf.filename, "Pasted image.png");
    EXPECT_EQ(leaf.type, "image/png");
    // A PNG file of the picture's size (its header: width, then height).
    ASSERT_GT(leaf.content.size(), 24u);
    EXPECT_EQ(leaf.content.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    const auto number = [&](size_t at) {
      uint32_t n = 0;
      for (size_t i = 0; i < 4; ++i) n = n << 8 | static_cast<unsigned char>(leaf.content[at + i]);
      return n;
    };
    EXPECT_EQ(number(16), 40u);
    EXPECT_EQ(number(20), 30u);
  }
  EXPECT_EQ(pictures, 2u);
}

// A spreadsheet's table of about 2 MB pasted, and "thanks" typed at once:
// the keys come after the table, in order, however long it takes to go in.
TEST_F(WindowInput, KeysTypedAfterALargePasteComeAfterIt) {
  rig::User u = rig::new_user();
  open_inbox(u, 0);
  std::string html = "<table>", text, cell;
  for (int row = 0; html.size() < 2 * 1048576; ++row) {
    html += "<tr>";
    for (int col = 0; col < 8; ++col) {
      cell = "r" + std::to_string(row) + "c" + std::to_string(col);
      html += "<td>" + cell + "</td>";
      text += cell + (col < 7 ? "\t" : "\n");
    }
    html += "</tr>";
  }
  html += "</table>";
  std::ofstream(home_ + "/table.html") << html;
  std::ofstream(home_ + "/table.txt") << text;
  auto table = own_clipboard({"clipboard", "@" + home_ + "/table.html", "@" + home_ + "/table.txt"});
  open_compose();
  click("#editor");
  until("return document.activeElement.id === 'editor'");
  x_keys({"Control_L", "v"});
  x_type("thanks");
  // Both in: the last cell of the table, and the keys.
  until("const text = document.getElementById('editor').contentDocument.body.textContent;"
        "return text.includes(arguments[0]) && text.includes('thanks')",
        {cell});
  const std::string got = editor_text().get<std::string>();
  EXPECT_EQ(got.rfind("r0c0", 0), 0u) << got.substr(0, 100);
  EXPECT_EQ(got.find("thanks"), got.size() - 6) << got.substr(0, 100);
}

// HTML the cleaner gives up on (nested too deeply, too many attributes on
// one element) goes in as text: the clipboard's own text when it offers
// one, else the text of the HTML; never its source.
TEST_F(WindowInput, HtmlTheCleanerGivesUpOnGoesInAsText) {
  rig::User u = rig::new_user();
  open_inbox(u, 0);
  std::string deep;
  for (int i = 0; i < 600; ++i) deep += "<div>";
  deep += "Deep words";
  std::string crowded = "<p";
  for (int i = 0; i < 300; ++i) crowded += " data-a" + std::to_string(i) + "=\"1\"";
  crowded += ">Crowded <b>words</b></p>";
  struct Case {
    const char* name;
    std::string html, text;
    std::string expect;
  };
  const Case cases[] = {
      {"nested too deeply, with text", deep, "Plain words", "Plain words"},
      {"nested too deeply, alone", deep, "", "Deep words"},
      {"too many attributes, alone", crowded, "", "Crowded words"},
  };
  open_compose();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session_->run("document.getElementById('editor').contentDocument.body.innerHTML = '<p><br></p>'");
    auto clipboard = own_clipboard({"clipboard", c.html, c.text});
    paste_into();
    until("return document.getElementById('editor').contentDocument.body.textContent.includes(arguments[0])",
          {c.expect});
    const std::string html = editor_html();
    EXPECT_EQ(html.find("&lt;"), std::string::npos) << html.substr(0, 300);
    EXPECT_EQ(editor_text().get<std::string>().find('<'), std::string::npos);
  }
}

// Plain text pasted keeps its shape, tabs, runs of blanks and lines, in the
// editor and in both parts of the message sent.
TEST_F(WindowInput, PastedTextKeepsItsTabs) {
  rig::User u = rig::new_user();
  open_inbox(u, 0);
  const std::string text = "name\tqty\napple\t3\n    indented  code\n\tx = 1;";
  auto clipboard = own_clipboard({"clipboard", "", text});
  open_compose();
  fill_compose({{"to", "dave@example.com"}, {"subject", "Table"}});
  paste_into();
  until("return document.getElementById('editor').contentDocument.body.textContent.includes('x = 1;')");
  // As the editor shows it (a no-break space shows as a blank).
  const std::string shows = "const shows = (doc) => doc.body.innerText.replace(/\\u00a0/g, ' ').trim();";
  EXPECT_EQ(session_->run(shows + "return shows(document.getElementById('editor').contentDocument)"), text);
  auto sent = send_draft(u);
  ASSERT_GE(sent.leaves.size(), 2u);
  EXPECT_EQ(sent.leaves[0].type, "text/plain");
  std::string plain = sent.leaves[0].content;
  std::erase(plain, '\r');
  EXPECT_EQ(plain, text);
  // The HTML part as a receiver shows it.
  EXPECT_EQ(sent.leaves[1].type, "text/html");
  Json shown = session_->wait(shows + R"JS(
    const frame = document.createElement('iframe');
    frame.srcdoc = arguments[0];
    frame.addEventListener('load', () => arguments[1](shows(frame.contentDocument)));
    document.body.appendChild(frame);
  )JS",
                              {sent.leaves[1].content});
  EXPECT_EQ(shown, text);
}

// Lists from office programs keep their markers and their whole text: a
// list pasted from Word and one quoted from Outlook mail (paragraphs whose
// marker hangs out by a negative indent into the margin their style sheet
// gives them, and a lettered list), in the editor, in what the server gets
// and in the reader. Where the editor dropped the style sheets and kept the
// indent, each marker and the first letter of each item were cut off
// ("Vednesday").
TEST_F(WindowInput, OfficeListsKeepTheirMarkersAndText) {
  rig::User u = rig::new_user();
  rig::append(u, "INBOX",
              message("Olga <olga@example.net>", "Agenda", "Tue, 02 Jan 2024 10:00:00 +0000", "text/html",
                      rig::util::read_file(CORVELLINE_TEST_DATA "/office/outlook-lists.html")));
  open_inbox(u, 1);
  open_row("Agenda");
  click("#reader-msg button[data-act=reply]");
  editor_html();
  // Pasted on the line the reply is written on, above the quote.
  auto word = own_clipboard({"clipboard", "@" CORVELLINE_TEST_DATA "/office/word-lists.html", "The week:"});
  x_click(at("#editor", ".writing"));
  until("return document.activeElement.id === 'editor'");
  x_keys({"Control_L", "v"});
  until("return document.getElementById('editor').contentDocument.body.textContent.includes('Wait for answers')");

  const auto whole = [&](const std::string& where, const std::string& doc) {
    SCOPED_TRACE(where);
    EXPECT_EQ(session_->run("const doc = " + doc + ";" + kCutIn), Json::array());
    const std::string text = session_->run("return " + doc + ".body.textContent").get<std::string>();
    for (const auto& item : kWordItems) EXPECT_NE(text.find(item), std::string::npos) << item;
    for (const auto& item : kOutlookItems) EXPECT_NE(text.find(item), std::string::npos) << item;
    EXPECT_EQ(session_->run("return getComputedStyle(" + doc + ".querySelector('ol')).listStyleType"), "lower-alpha");
  };
  whole("the editor", "document.getElementById('editor').contentDocument");

  auto sent = send_draft(u);
  const auto* html = leaf_of(sent, "text/html");
  const auto* plain = leaf_of(sent, "text/plain");
  ASSERT_TRUE(html && plain);
  EXPECT_EQ(in_shown_html(html->content, kCutIn), Json::array());
  EXPECT_EQ(in_shown_html(html->content, "return getComputedStyle(doc.querySelector('ol')).listStyleType"),
            "lower-alpha");
  for (const auto& item : kWordItems) EXPECT_NE(plain->content.find(item), std::string::npos) << item;

  // As the reader shows the message to whoever gets it.
  rig::append(u, "INBOX", rig::wait_deliveries(u.name, 1)[0].data);
  check_mail();
  open_row("Re: Agenda");
  whole("the reader", "document.getElementById('r-body').contentDocument");
}

// A picture that comes with its bytes goes into the draft: a word
// processor's, by the file it names, in its place; a browser's "Copy
// image", by the picture it offers beside its HTML, as an attachment, also
// into a reply that shows no pictures from the web. Any other picture is
// named in a message: never an empty frame, nor an address on the web the
// user did not paste.
TEST_F(WindowInput, PastedPicturesComeWithTheirBytes) {
  rig::User u = new_user_with_plans();
  const std::string dir = home_ + "/lu3051x.tmp";
  std::filesystem::create_directories(dir);
  const std::string chart = testpictures::encoded("png", 120, 80);
  std::ofstream(dir + "/image1.png", std::ios::binary) << chart;
  const std::string cat = testpictures::encoded("png", 50, 40);
  std::ofstream(home_ + "/cat.png", std::ios::binary) << cat;
  open_row("Plans");
  click("#reader-msg button[data-act=reply]");
  editor_html();
  const std::string editor = "document.getElementById('editor').contentDocument";

  // A word processor's text with two pictures by file: one there, one gone.
  {
    auto clipboard = own_clipboard(
        {"clipboard",
         "<html><body><p>Before the chart</p><p><img width=\"120\" height=\"80\" src=\"file://" + dir +
             "/image1.png\" alt=\"Chart\"></p><p><img width=\"40\" height=\"40\" src=\"file://" + dir +
             "/image2.png\"></p><p>After the chart</p></body></html>",
         "Before the chart\nAfter the chart"});
    paste_into();
    until("return " + editor + ".body.textContent.includes('After the chart')");
    toast_is("Not pasted: image2.png (could not be read: No such file or directory)");
    until("return " + editor + ".querySelector('img')?.naturalWidth === 120");
    EXPECT_EQ(session_->run("return Array.from(" + editor + ".querySelectorAll('img'), (i) => i.src.slice(0, 22))"),
              Json({"data:image/png;base64,"}));
  }
  // A browser's "Copy image": its HTML names the picture on the web; the
  // picture itself comes beside it.
  {
    auto clipboard = own_clipboard({"clipboard",
                                    "<meta charset='utf-8'><img src=\"https://example.com/cat.png\" alt=\"A cat\">",
                                    "", "image/png", "@" + home_ + "/cat.png"});
    paste_into();
    until("return document.querySelectorAll('#compose-files li').length === 1");
    EXPECT_EQ(attached(), Json({"📎 Pasted image.png (1 KB)"}));
  }
  // A picture on the web among text, in a reply that shows none from there.
  clear_toast();
  {
    auto clipboard = own_clipboard(
        {"clipboard", "<p>Look at <img src=\"https://example.com/pics/chart%20q3.png\"> this</p>", "Look at this"});
    paste_into();
    until("return " + editor + ".body.textContent.includes('Look at')");
    toast_is("Not pasted: chart q3.png (only on the web)");
  }
  const std::string html = editor_html();
  for (const char* gone : {"example.com", "file:", "<img>", "image2"})
    EXPECT_EQ(html.find(gone), std::string::npos) << gone << " in " << html;
  EXPECT_EQ(session_->run("return " + editor + ".querySelectorAll('img').length"), 1);

  auto sent = send_draft(u);
  const auto* part = leaf_of(sent, "text/html");
  ASSERT_TRUE(part);
  const std::string body = unfolded(part->content);
  EXPECT_NE(body.find("src=\"data:image/png;base64," + corvelline::base64(chart) + "\""), std::string::npos);
  for (const char* gone : {"example.com", "file:"}) EXPECT_EQ(body.find(gone), std::string::npos) << gone;
  std::vector<std::string> files;
  for (const auto& leaf : sent.leaves)
    if (!leaf.filename.empty()) files.push_back(leaf.filename + " " + leaf.type + (leaf.content == cat ? " =" : " !="));
  EXPECT_EQ(files, (std::vector<std::string>{"Pasted image.png image/png ="}));
}

// A picture's size is checked before it is decoded, and not on the window's
// thread: a picture of a few bytes that declares 20,000 x 20,000 pixels is
// refused at once with a message (it froze the window for seconds and took
// more than a gigabyte), from the clipboard and inside pasted HTML, as a
// picture or as a background; a PNG cut short is refused rather than
// attached half grey; and meanwhile the window answers.
TEST_F(WindowInput, PicturesAreCheckedBeforeTheyAreDecoded) {
  rig::User u = rig::new_user();
  open_inbox(u, 0);
  const std::string huge = testpictures::bmp_header(20000, 20000);
  std::ofstream(home_ + "/huge.bmp", std::ios::binary) << huge;
  const std::string png = testpictures::encoded("png", 300, 200);
  std::ofstream(home_ + "/cut.png", std::ios::binary) << png.substr(0, png.size() * 2 / 3);
  open_compose();
  fill_compose({{"to", "dave@example.com"}, {"subject", "Pictures"}});
  struct Case {
    std::vector<std::string> clipboard;
    std::string says;
  };
  const Case cases[] = {
      {{"clipboard", "", "", "image/bmp", "@" + home_ + "/huge.bmp"},
       "The picture on the clipboard was not pasted (too large: 20000 × 20000 pixels)"},
      {{"clipboard", "", "", "image/png", "@" + home_ + "/cut.png"},
       "The picture on the clipboard was not pasted (incomplete: the data ends before the picture does)"},
      {{"clipboard", "<p>The chart:</p><p><img alt=\"chart\" src=\"data:image/bmp;base64," + corvelline::base64(huge) +
                         "\"></p>",
        "The chart:"},
       "Not pasted: chart (too large: 20000 × 20000 pixels)"},
      {{"clipboard", "<p style=\"background-image:url(data:image/bmp;base64," + corvelline::base64(huge) +
                         ")\">Patterned</p>",
        "Patterned"},
       "Not pasted: a background picture (too large: 20000 × 20000 pixels)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    clear_toast();
    auto clipboard = own_clipboard(c.clipboard);
    const auto start = std::chrono::steady_clock::now();
    paste_into();
    // The window answers all the while.
    auto slowest = 0ms;
    for (bool said = false; !said && std::chrono::steady_clock::now() - start < 30s;) {
      const auto asked = std::chrono::steady_clock::now();
      said = session_->run("return document.getElementById('toast').textContent === arguments[0]", {c.says}) == true;
      slowest = std::max(slowest,
                         std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked));
      if (!said) std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(toast(), c.says);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_LT(slowest, 2s);
  }
  EXPECT_EQ(attached(), Json::array());
  const std::string html = editor_html();
  EXPECT_EQ(html.find("<img"), std::string::npos) << html;
  EXPECT_EQ(html.find("image/bmp"), std::string::npos) << html;
  EXPECT_NE(html.find("Patterned"), std::string::npos) << html;
}

// A picture that the style of pasted or dropped HTML names goes by the rule
// of pasted pictures, however the style names it: in the HTML's own style
// attributes, or in its style sheet (written into the elements' styles),
// by url() or a string, escaped, behind a comment or a custom property, and
// in a declaration this engine does not take. In a draft that shows no
// pictures from the web it is left out and named, the editor fetches
// nothing, and the message sent carries no address of it, while the rest
// of the style stays. Where the draft shows pictures from the web, it
// stays: the editor fetches it (so the check of the wire can fail) and the
// message carries it. Imported sheets and fonts go with the sheet either way.
TEST_F(WindowInput, PicturesThatPastedStylesNameFollowTheDraft) {
  rig::User u = new_user_with_plans();
  corvelline::testing::Relay web(rig::https_port());
  const std::string host = "127.0.0.1:" + std::to_string(web.port());
  struct Case {
    std::string what;
    std::string html;  // WEB stands for the web server's address
    std::string text;
    std::vector<std::string> named;  // the pictures, by the file names of their addresses
    std::vector<std::string> never;  // addresses that never go into the draft
    bool dropped = false;
  };
  // The editor joins the first and the last block of what goes in to the
  // lines around it, without their styles; the blocks between keep theirs.
  const auto amid = [](const std::string& blocks) { return "<p>Here:</p>" + blocks + "<p>That was all.</p>"; };
  const Case cases[] = {
      {"a word processor's sheet",
       "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\" xmlns:w=\"urn:schemas-microsoft-com:office:word\">"
       "<head><meta name=ProgId content=Word.Document><style>\n<!--\n p.MsoNormal, li.MsoNormal\n\t{margin:0cm;\n"
       "\tfont-size:11.0pt;\n\tfont-family:\"Calibri\",sans-serif;\n\tbackground:url(\"WEB/word.png\") repeat-x;}\n-->\n"
       "</style></head><body lang=EN-GB><!--StartFragment--><p class=MsoNormal>Dear all,<o:p></o:p></p>"
       "<p class=MsoNormal>From Word<o:p></o:p></p><p class=MsoNormal>Regards<o:p></o:p></p><!--EndFragment-->"
       "</body></html>",
       "From Word", {"word.png"}, {}},
      {"every property that takes a picture",
       "<style>li.m{list-style-image:url(WEB/marker.png)} td.b{border-image:url(WEB/border.png) 30 round;"
       "border-style:solid} span.c{cursor:url(WEB/pointer.cur),auto} span.k{-webkit-mask-image:url(WEB/mask.png)}"
       " p.s{background-image:image-set(\"WEB/set.png\" 1x)}</style>" +
           amid("<p class=s>Pictures in <span class=c>every</span> <span class=k>place</span></p><ul><li class=m>"
                "item</li></ul><table><tr><td class=b>cell</td></tr></table>"),
       "Pictures in every place", {"marker.png", "border.png", "pointer.cur", "mask.png", "set.png"}, {}},
      {"escapes, comments and quotes",
       "<style>p.e{background:/* tiled */u\\72l( 'WEB/escaped.png' )} p.q{background-image:URL(\"WEB/quo\\74 ed.png\")}"
       "</style>" + amid("<p class=e>Escaped</p><p class=q>Quoted</p>"),
       "Escaped", {"escaped.png", "quoted.png"}, {}},
      {"a custom property",
       "<style>p.v{--pic:\"WEB/var.png\";background-image:image-set(var(--pic) 1x)}</style>" +
           amid("<p class=v>Through a variable</p>"),
       "Through a variable", {"var.png"}, {}},
      {"the HTML's own style attributes",
       amid("<p style=\"background:url(WEB/inline.png)\">Own style</p>"
            "<p style=\"behavior:url(WEB/behavior.htc); color:navy\">Not for this engine</p>"),
       "Not for this engine", {"inline.png", "behavior.htc"}, {}},
      {"imported sheets and fonts",
       "<style>@import url(WEB/import.css); @font-face{font-family:Remote;src:url(WEB/font.woff)}"
       " p.f{font-family:Remote}</style>" + amid("<p class=f>Remote font</p>"),
       "Remote font", {}, {"import.css", "font.woff"}},
      {"a drop", "<style>p.d{background:url(WEB/dropped.png)}</style>" + amid("<p class=d>Dropped in</p>"),
       "Dropped in", {"dropped.png"}, {}, true},
  };
  const std::string editor = "document.getElementById('editor').contentDocument";
  size_t sent = 0;
  for (const bool shown : {false, true}) {
    SCOPED_TRACE(shown ? "a draft that shows pictures from the web" : "a draft that shows none");
    if (shown) {
      open_compose();
      fill_compose({{"to", "dave@example.com"}, {"subject", "New"}});
    } else {
      open_row("Plans");
      click("#reader-msg button[data-act=reply]");
      editor_html();
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      std::string html = c.html;
      for (size_t at = html.find("WEB"); at != std::string::npos; at = html.find("WEB", at))
        html.replace(at, 3, "https://" + host);
      clear_toast();
      std::unique_ptr<pagetest::OtherProgram> clipboard;
      if (c.dropped) {
        EXPECT_EQ(drag(at("#editor"), {"html", html, c.text}), "dropped");
      } else {
        clipboard = own_clipboard({"clipboard", html, c.text});
        paste_into();
      }
      until("return " + editor + ".body.textContent.includes(arguments[0])", {c.text});
      // Said as the paste goes in.
      const std::string said = toast();
      if (shown || c.named.empty()) {
        EXPECT_EQ(said, "");
        continue;
      }
      EXPECT_TRUE(said.starts_with("Not pasted: ")) << said;
      for (const auto& name : c.named) EXPECT_NE(said.find(name + " (only on the web)"), std::string::npos) << said;
      size_t entries = 0;
      for (size_t at = 0; (at = said.find("(only on the web)", at)) != std::string::npos; ++at) ++entries;
      EXPECT_EQ(entries, c.named.size()) << said;
    }
    if (shown) {
      auto end = std::chrono::steady_clock::now() + 10s;
      while (web.bytes_from_client() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(100ms);
      EXPECT_GT(web.bytes_from_client(), 0u) << "the editor fetched nothing";
    } else {
      std::this_thread::sleep_for(1500ms);
      EXPECT_EQ(web.bytes_from_client(), 0u) << "the editor fetched from the web";
      EXPECT_EQ(editor_html().find(host), std::string::npos) << editor_html();
    }

    click("#send-btn");
    until("return !document.getElementById('compose-dlg').open");
    auto got = rig::wait_deliveries(u.name, ++sent);
    ASSERT_EQ(got.size(), sent);
    auto message = corvelline::smtp::testing::parse(got.back().data);
    const auto* part = leaf_of(message, "text/html");
    ASSERT_TRUE(part);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      for (const auto& name : c.named)
        EXPECT_EQ(part->content.find(host + "/" + name) != std::string::npos, shown) << name << " in " << part->content;
      for (const auto& name : c.never) EXPECT_EQ(part->content.find(name), std::string::npos) << name;
    }
    if (!shown)
      for (const auto& leaf : message.leaves) EXPECT_EQ(leaf.content.find(host), std::string::npos) << leaf.content;
    // The rest of the styles goes along.
    EXPECT_NE(part->content.find("Calibri"), std::string::npos) << part->content;
    EXPECT_NE(part->content.find("navy"), std::string::npos) << part->content;
  }
}

// A paste waits for the program that holds the clipboard a few seconds at
// most, then says that nothing was pasted; one that answers late but within
// them pastes. The keys typed meanwhile go where they were typed, after the
// paste; once a click has moved the focus (Send closed the draft), they go
// nowhere: never into the window behind it, where "n" opened a new message
// and the rest filled its To field.
TEST_F(WindowInput, APasteWaitsForTheClipboardAFewSecondsAtMost) {
  rig::User u = rig::new_user();
  open_inbox(u, 0);
  const std::string silent = "Nothing was pasted: the program that holds the clipboard did not answer";
  const std::string editor = "document.getElementById('editor').contentDocument.body.textContent";
  open_compose();
  fill_compose({{"to", "dave@example.com"}, {"subject", "Clipboard"}});
  {
    auto slow = own_clipboard({"clipboard", "slow", "1000", "<b>late words</b>", "late words"});
    paste_into();
    x_type(" after");
    until("return " + editor + ".includes('after')");
    EXPECT_EQ(session_->run("return " + editor + ".trim()"), "late words after");
  }
  auto stuck = own_clipboard({"clipboard", "stuck", "<b>never</b>", "never"});
  struct Case {
    std::string where;
    std::string holds;  // JS: what the place holds
  };
  const Case cases[] = {
      {"#editor", "return " + editor},
      {"#compose-form [name=cc]", "return document.querySelector('#compose-form [name=cc]').value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    clear_toast();
    const auto start = std::chrono::steady_clock::now();
    paste_into(c.where);
    x_type(" typed");
    toast_is(silent);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    until(c.holds + ".includes('typed')");
    EXPECT_EQ(session_->run(c.holds).get<std::string>().find("never"), std::string::npos);
  }
  // Keys typed, then Send clicked, while the paste waits.
  clear_toast();
  session_->run("document.querySelector('#compose-form [name=cc]').value = ''");
  paste_into();
  x_type("n xyz");
  click("#send-btn");
  until("return !document.getElementById('compose-dlg').open");
  toast_is(silent);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(session_->run("return [document.getElementById('compose-dlg').open, "
                          "document.querySelector('#compose-form [name=to]').value, "
                          "document.getElementById('search').value]"),
            Json({false, "dave@example.com", ""}));
  auto got = rig::wait_deliveries(u.name, 1);
  ASSERT_EQ(got.size(), 1u);
  auto sent = corvelline::smtp::testing::parse(got[0].data);
  const auto* plain = leaf_of(sent, "text/plain");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->content.find("xyz"), std::string::npos) << plain->content;
  EXPECT_NE(plain->content.find("typed"), std::string::npos) << plain->content;
}

}  // namespace
