// This running copy of the program, among the copies that may work on one
// account at the same time, on this computer or on others.
#pragma once

#include <string>

namespace corvelline::schedule {

// A name that no other copy running at the same time has, and that this
// copy takes up again when it is started anew: 8 hexadecimal digits of the
// installation (a random id kept in the configuration folder as
// "installation-id", made at the first call, mixed with the computer's
// machine id, so that a configuration folder copied to another computer
// names another installation), "-" and the copy's slot: the lowest number
// n whose lock "copies/<n>.lock" in the configuration folder no other
// process holds; this process holds it until it ends. An installation-id
// that holds no id (empty, blank, a dangling link) is replaced.
//
// Where the configuration folder can keep neither (installation-id a
// directory, copies a file, a folder that cannot be written), the name is
// 16 random hexadecimal digits of this process's own: still no other
// copy's, but new at each start. Made at the first call, for the life of
// the process; never fails but for want of random bytes.
const std::string& copy_name();

}  // namespace corvelline::schedule
