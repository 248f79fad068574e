// Hostile header shapes beside an ordinary message (hostile.cpp).
#pragma once

#include <cstddef>
#include <string_view>

// Prints the table of list-row and opened-message times for each shape whose
// name holds `only`, at a quarter of `bytes` and at `bytes`.
void hostile(size_t bytes, std::string_view only);
