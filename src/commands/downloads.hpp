// Saving an attachment as a new file in the user's Downloads folder.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The name of the `n`th file name tried for `name`: `name` itself for 0,
// else "{stem} ({n}){extension}" (`split_extension`); either within `limit`
// bytes. A candidate longer than that has its stem cut at a character
// boundary, leaving room for the extension and a counter of up to three
// digits, so that the numbered names of one long name keep one stem. An
// extension that leaves no room for a stem is cut with it.
std::string candidate_name(std::string_view name, uint64_t n, size_t limit);

// The Downloads folder of the desktop's user-directory settings, else the
// home folder; "no Downloads folder" when neither is known. Not created.
std::filesystem::path downloads_folder();

// Writes `bytes` into a file of `folder` that did not exist before: the
// candidates for `name` (`candidate_name`) for n = 0, 1, 2, ..., within the
// longest file name the folder's file system takes. The file appears under
// its name only when complete: the bytes go to a hidden temporary file in
// `folder` first, which then takes the first free name without replacing
// anything (a file, or a symbolic link, that appeared meanwhile keeps its
// name). Returns the path written. Fails with the system's text,
// "{} (os error {})", and leaves nothing behind.
//
// A save that is killed leaves its temporary file (".corvelline-{8 hex
// digits}.part"); each save first removes those of `folder` that the user
// owns, that no running save holds and that have not changed for a minute
// (another user's, in a shared folder, stay). Nothing else in the
// folder is touched, and no saved file gets a name of that pattern (it is
// numbered as if the name were taken).
std::filesystem::path save_new_file(const std::filesystem::path& folder, std::string_view name,
                                    std::string_view bytes);

}  // namespace corvelline
