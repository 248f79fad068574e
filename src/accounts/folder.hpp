// The configuration folder and the paths of the files in it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvelline::accounts {

// What a call does to the folders of a path it gives. A write makes them
// (`made`); a read, or a removal, only names them (`named`), so that it
// writes nothing and works on a disk that takes no writes: where a folder is
// missing, there is nothing in it to read or remove.
enum class Folders { made, named };

// The configuration folder "corvelline" in the user's configuration
// directory (`XDG_CONFIG_HOME` when absolute, else `~/.config`). When it
// does not exist but "pellmore-mail" beside it does, that folder is first
// renamed to it (a failed rename is ignored). With `Folders::made` it is
// created if missing; its creation failing fails with the system's
// description. Fails with "no config folder" when there is no configuration
// directory.
std::filesystem::path data_dir(Folders folders = Folders::made);

// The path of the account's state file "state/{id}.{extension}", with the
// `state` folder created for `Folders::made`.
std::filesystem::path account_file(const std::string& id, std::string_view extension,
                                   Folders folders = Folders::made);

}  // namespace corvelline::accounts
