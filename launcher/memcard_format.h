#pragma once
// A new, empty memory card for the launcher: the whole formatted image
// written to path through a temporary file and a rename, so a failed write
// neither leaves half a card nor loses the file it would have replaced.
// 0 when the whole card was written; -1 for a null or empty path or a
// failed write (nothing is created in a folder that does not exist).
int corvane_memcard_format_file(const char* path);
