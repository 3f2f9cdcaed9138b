#pragma once
// Data shards: recorded results of selected guest functions.

extern int g_ds_recording;  // a recording is running
