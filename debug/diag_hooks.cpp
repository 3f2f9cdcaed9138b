#include "debug/diag_hooks.h"

constinit DiagHooks g_diag_hooks = {};
