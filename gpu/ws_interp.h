#pragma once
// Widescreen sites as the interpreter meets them.

// Puts the widescreen site hooks into the interpreter's execution-hook table
// and recomputes its hook word; start-up calls it once, as does every test
// that runs widescreen sites through the interpreter.
void gpu_ws_register_exec_hooks(void);
