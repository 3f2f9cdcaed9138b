#pragma once
// Fills the mods' disc-image table with the disc library's path resolution
// and image reader. Start-up calls it before the mod runtime initialises.
void mod_disc_reader_install(void);
