// The launcher interface's shared state of one run (see launcher_imgui.h).
#include "launcher/launcher_imgui.h"

const LauncherTheme* g_th = nullptr;
LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_memcard;
LauncherTexture g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none;
LauncherTexture g_cart[5];
LauncherTexture g_white;
LauncherGamepadInfo g_pads[8];
int g_pad_count = 0;
