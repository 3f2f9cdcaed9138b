#include "core/ls_shadow.h"

int g_ls_mode = 0;
int g_ls_replay_active = 0;
