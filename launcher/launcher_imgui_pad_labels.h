#pragma once
// Text forms of gamepad inputs as the launcher shows them.

// The name of SDL game-controller button `button` ("a", "dpup", "start"),
// with "back" read as "select", the stick clicks as "l3"/"r3" and the
// shoulders as "l1"/"r1"; "button" when SDL has no name for it.
const char* settings_pad_button_label(int button);
