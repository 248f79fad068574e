// Which addresses the opener hands to the desktop.
#include <gtest/gtest.h>

#include "base/error.hpp"
#include "shell/opener.hpp"

namespace {

using corvelline::shell::may_open;

TEST(ShellOpener, OpensWebMailAndTelephoneAddressesOnly) {
  struct Case {
    const char* url;
    bool opens;
  } cases[] = {
      {"https://example.com/", true},
      {"http://example.com/a?b#c", true},
      {"HTTPS://EXAMPLE.COM/", true},
      {"mailto:someone@example.com", true},
      {"MailTo:someone@example.com?subject=hi", true},
      {"tel:+441234567890", true},
      {"https:", false},
      {"https:example.com", false},
      {"http://", false},
      {"mailto:", false},
      {"file:///etc/passwd", false},
      {"ftp://example.com/", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"corvelline://app/index.html", false},
      {"smb://server/share", false},
      {"/home/someone/file.txt", false},
      {"example.com", false},
      {"", false},
      {" https://example.com/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(may_open(c.url), c.opens) << c.url;
}

TEST(ShellOpener, RefusedAddressIsNotLaunched) {
  try {
    corvelline::shell::open_url("file:///etc/passwd");
    FAIL() << "opened a file address";
  } catch (const corvelline::Error& e) {
    EXPECT_EQ(corvelline::err(e), "this address cannot be opened: file:///etc/passwd");
  }
}

}  // namespace
