#pragma once
// Hands the debug server the host's save-state and netplay entry points
// (DebugServerHostPorts, debug/debug_server.h). Start-up calls it before it
// starts the server; so does every test that asks the server for save states.
void debug_server_connect_host(void);
