#pragma once
// The SPU and audio commands. This family answers an allocation failure
// with the key "err" ({"id":N,"ok":false,"err":"alloc"}). Not for use
// outside debug_server/.

void handle_spu_status(int id, const char* req);
void handle_spu_voices(int id, const char* req);
void handle_spu_events(int id, const char* req);
void handle_spu_events_reset(int id, const char* req);
void handle_audio_events(int id, const char* req);
void handle_audio_wav(int id, const char* req);
void handle_audio_stats(int id, const char* req);
