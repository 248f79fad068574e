// The application context: everything the window shell is told about the
// program before its window opens. Fixed when the program is built.
#pragma once

#include <span>
#include <string>

#include "shell/page.hpp"

namespace corvelline::shell {

struct WindowConfig {
  std::string label;  // the name the bridge knows the window by
  std::string title;
  std::string page;  // the page file loaded into it
  double width = 0, height = 0;
  double min_width = 0, min_height = 0;
};

struct Context {
  WindowConfig window;
  std::string csp;                       // the configured policy
  std::span<const unsigned char> icon;  // 32 x 32 RGBA
  PageFiles assets;
};

// Builds the context. Does no input or output.
Context context();

}  // namespace corvelline::shell
