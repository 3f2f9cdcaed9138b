#include "core/data_shards.h"

int g_ds_recording = 0;
