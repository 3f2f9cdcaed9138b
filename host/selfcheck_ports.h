#pragma once
// Connects the rollback self-check to the machine: the state container, the
// scheduler's resume, pad pushes and the resynchronisation after a load.
// Called once when the machine is wired.
void host_fill_selfcheck_ports(void);
