// The .eml fixtures of the parse tests, in tests/data/parse/.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace parse_test {

inline std::filesystem::path data_dir() { return std::filesystem::path(CORVELLINE_TEST_DATA) / "parse"; }

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string fixture(const std::string& name) { return read_file(data_dir() / name); }

}  // namespace parse_test
