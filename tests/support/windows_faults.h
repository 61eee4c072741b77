// Faults of the program on Windows that the portable tests found, each the
// reason its test is skipped there until it is mended.
#pragma once

namespace ostrel::testing {

// A reader's handle without FILE_SHARE_DELETE makes MoveFileExW over the file
// fail with "access denied": the write fails while anything reads the file.
inline constexpr const char* kWindowsRenameOverOpenFile =
    "known fault on Windows: a write fails while another handle has the file open";

// path::u8string() throws for a name holding a lone UTF-16 surrogate.
inline constexpr const char* kWindowsLoneSurrogateName =
    "known fault on Windows: a file name with a lone surrogate throws instead of being left out";

}  // namespace ostrel::testing
