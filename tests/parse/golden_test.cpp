// Every fixture's Summary and Full against its golden JSON in
// tests/data/parse/golden/. Run with CORVELLINE_UPDATE_GOLDEN=1 to write the
// goldens anew, then review the diff.
//
// The goldens of fixtures with an HTML body leave out `html` and
// `has_remote_images`, which depend on the sanitiser's serialisation and are
// checked by the targeted tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "base/json.hpp"
#include "fixture.hpp"
#include "parse/full.hpp"
#include "parse/summary.hpp"

namespace corvelline::parse {
namespace {

using parse_test::data_dir;
using parse_test::fixture;

const char* const fixtures[] = {
    "alternative.eml",  "related-cid.eml", "cid-faults.eml",   "attachment-names.eml",
    "rfc2047.eml",      "broken-headers.eml", "no-content-type.eml", "nested-rfc822.eml",
    "html-only.eml",    "attached-message.eml", "type-without-subtype.eml", "type-invalid-nested.eml",
};

bool sanitised(const Full& f) { return !f.html.starts_with("<div style=\"white-space:pre-wrap;"); }

TEST(Golden, SummaryAndFullOfEveryFixture) {
  const bool update = std::getenv("CORVELLINE_UPDATE_GOLDEN") != nullptr;
  for (const char* name : fixtures) {
    SCOPED_TRACE(name);
    std::string raw = fixture(name);
    Json got = Json::object();
    got["summary"] = to_json(summary(7, raw, static_cast<uint32_t>(raw.size()), {"\\Seen", "$SnoozedUntil42"}));
    auto f = full(7, raw);
    ASSERT_TRUE(f);
    Json fj = to_json(*f);
    if (sanitised(*f)) {
      fj.erase("html");
      fj.erase("has_remote_images");
    }
    got["full"] = fj;

    auto path = data_dir() / "golden" / (std::string(name) + ".json");
    if (update) {
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << dump_pretty(got) << "\n";
      continue;
    }
    Json want = Json::parse(parse_test::read_file(path));
    EXPECT_EQ(dump_pretty(got), dump_pretty(want));
  }
}

}  // namespace
}  // namespace corvelline::parse
