#pragma once
// What the front end does when a state was saved or loaded.

// After every save (operation 0) or load (operation 1) attempt.
void psx_frontend_on_savestate_notify(int operation, int slot, int ok);
// After a state was applied, before the game resumes.
void psx_frontend_on_savestate_loaded(void);
// After the rollback self-check loaded its snapshot.
void psx_frontend_on_rb_snap_loaded(void);
