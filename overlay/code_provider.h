#pragma once
// The table through which the front end reaches the autocompile job: one
// provider, named "gcc", whatever back end compiles. An operation left null
// is absent.
struct CodeProvider {
  const char* name;
  int (*configured)(void);  // 1 when a compile command is set
  int (*request)(void);     // 1 when a run was started
  int (*busy)(void);        // 1 while a run is in progress
  void (*poll)(void);       // main thread, once per host frame
};
// Resolves the back end and selects the provider.
void code_provider_init(const char* wanted, int gcc_toolchain);
// The selected provider: the "gcc" one from program start, never null.
const CodeProvider* code_provider_active(void);
