#pragma once
// Opening a web link the user clicked. Links come from mod manifests, so
// they are outside input: only http:// and https:// addresses are opened,
// by the desktop's xdg-open started from an argument vector (the address is
// its one argument, no shell). Anything else opens nothing and is drawn as
// plain text by the views.

// True for an http:// or https:// address (scheme in any case) with
// something after the scheme and no control characters.
bool launcher_link_openable(const char* url);
// Starts xdg-open on the address and does not wait for it. False when the
// address is refused, xdg-open is not on PATH or it could not be started.
bool launcher_link_open(const char* url);
