#pragma once
// Whether the launcher's last write of a binding file worked. A write that
// fails is printed at once ("not saved: <file>: <reason>" on stderr) and
// stays the binding screens' message until a later binding write succeeds,
// so a binding that only lives in memory is never shown as saved. Main
// thread only.
#include <string>

void launcher_bind_save_failed(const char* path, const std::string& reason);
void launcher_bind_save_succeeded();
// "not saved: <file>: <reason>", or empty when the last write worked.
const std::string& launcher_bind_save_message();
