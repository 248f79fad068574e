// Saving an attachment as a new file in the user's Downloads folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace corvelline {

// The attachment name as a file name: each of / \ : * ? " < > | and each
// control character (U+0000-U+001F, U+007F-U+009F) becomes "_"; the
// invisible controls of text direction (U+200E, U+200F, U+202A-U+202E,
// U+2066-U+2069, U+061C) are dropped, so that no name can show its end
// reversed; a result that is empty or white space only becomes
// "attachment". Other characters, leading and trailing blanks included,
// stay. Invalid UTF-8 becomes U+FFFD.
std::string download_name(std::string_view name);

// The name split for numbering: the stem before the last "." and the
// extension from it on, when that dot is not the first character; else the
// whole name and "".
std::pair<std::string, std::string> split_extension(std::string_view name);

// The Downloads folder of the desktop's user-directory settings, else the
// home folder; "no Downloads folder" when neither is known. Not created.
std::filesystem::path downloads_folder();

// Writes `bytes` into a file of `folder` that did not exist before: `name`,
// else "{stem} ({n}){extension}" for n = 1, 2, ... The file appears under
// its name only when complete: the bytes go to a hidden temporary file in
// `folder` first, which then takes the first free name without replacing
// anything (a file, or a symbolic link, that appeared meanwhile keeps its
// name). Returns the path written. Fails with the system's text,
// "{} (os error {})", and leaves nothing behind.
//
// A save that is killed leaves its temporary file (".corvelline-{8 hex
// digits}.part"); each save first removes those of `folder` that no running
// save holds and that have not changed for a minute. Nothing else in the
// folder is touched, and no saved file gets a name of that pattern (it is
// numbered as if the name were taken).
std::filesystem::path save_new_file(const std::filesystem::path& folder, std::string_view name,
                                    std::string_view bytes);

}  // namespace corvelline
