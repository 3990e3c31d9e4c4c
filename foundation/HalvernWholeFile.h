// Reading a file as a whole, and replacing it as a whole so that no reader
// ever sees a part-written file.
//
// Both report failure as the errno value of the call that failed, in the
// generic category (std::errc values compare equal to it); an empty error
// means success.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <system_error>

// Reads every byte of the file into `bytes` (replacing what it held). A
// missing file gives std::errc::no_such_file_or_directory, a folder
// std::errc::is_a_directory.
std::error_code ReadWholeFile(const std::string& file_name, std::string& bytes);

// Replaces the file's content with `bytes`: they are written to a new
// temporary file in the same folder ("<file>.tmp-<pid>-<n>"), synced to disk
// and renamed over the file, and the folder is synced so that the rename
// lasts. Readers see either the old or the new content; on failure the old
// file stays as it was and the temporary file is removed.
//
// An existing file keeps its permission bits, and its owner and group as far
// as the caller may set them: root keeps both (and fails when it cannot),
// another user keeps the group when it is one of the user's own. A new file
// is created with `new_file_mode` minus the umask. A symbolic link stays in
// place and the file it names is replaced. A folder in the file's place
// gives std::errc::is_a_directory.
std::error_code ReplaceWholeFile(const std::string& file_name, std::string_view bytes,
                                 mode_t new_file_mode);
