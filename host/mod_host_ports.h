#pragma once
// Fills the mods' table of front-end, device and GPU services (the mod
// setters, the correction switches, the display facts). Start-up calls it
// before the mod runtime initialises, well before plugins are activated.
void mod_host_ports_install(void);
