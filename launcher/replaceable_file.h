#pragma once
// Whether the launcher may write a whole new version of the file at path:
// nothing is there yet, or a regular file that can be read. Something that
// exists but cannot be read (a folder, a FIFO, a file without read
// permission) is never replaced, since what it holds would be lost; that
// is reported as a binding not saved (launcher/bind_save_report.h).
bool launcher_file_replaceable(const char* path);
