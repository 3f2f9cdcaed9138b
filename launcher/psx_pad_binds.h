#pragma once
// The launcher's PS1 gamepad mappings in input.ini: the default mapping
// ([mapping]) and up to 16 controller profiles keyed by SDL GUID text
// ([gamepads] names, [mapping.<guid>] sections). Every change rewrites the
// store's sections and keeps every other non-blank line of the file. Inputs
// 0..23 in the order of kPsxKbKeyName. Main thread only.
//
// A source is held as written (lowered): one SDL controller source or a
// comma-separated list of them; labels show the first one, and a binding
// captured from a controller replaces the whole list.

extern const char* const kPsxPadDefaults[24];

void cvn_psx_pad_binds_init(const char* path);
void cvn_psx_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
void cvn_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name, int custom,
                                    int deadzone);
void cvn_psx_pad_binds_rename(const char* path, const char* guid, const char* name);
void cvn_psx_pad_binds_delete(const char* path, const char* guid);
// kind 1: controller button `code`; kind 2: axis `code` in the direction of
// `sign`; any other kind unbinds the input.
void cvn_psx_pad_binds_set(const char* path, const char* guid, unsigned input, int kind, int code, int sign);
void cvn_psx_pad_binds_reset(const char* path, const char* guid);
void cvn_psx_pad_binds_label(const char* path, const char* guid, unsigned input, char* out, int cap);
int cvn_psx_pad_binds_known_count(const char* path);
int cvn_psx_pad_binds_known_at(const char* path, int index, char* guid_out, int guid_cap, char* name_out,
                               int name_cap);
void cvn_psx_pad_binds_name(const char* path, const char* guid, char* out, int cap);
int cvn_psx_pad_binds_name_is_custom(const char* path, const char* guid);
int cvn_psx_pad_binds_deadzone(const char* path, const char* guid);
