#pragma once
// Sets one key in one section of an INI-style text file and keeps every
// other line: the line of the key (a commented-out "# key = ..." included)
// is replaced in place, else the line goes after the section's last
// non-blank line, else the section is appended. The file is rewritten with
// line feeds only, through a temporary file and a rename. A file that exists
// but cannot be read is left alone and nothing is written; a failure is
// reported as a binding not saved (launcher/bind_save_report.h). A null value
// counts as empty.
void launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value);
