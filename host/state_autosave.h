// The Autosave setting keeps the session in save slot 0: loaded at start,
// saved at exit. A state there that start-up refused (another image's, a
// damaged one) is the player's all the same: it is set aside before the
// exit's save could replace it, and another image's is taken up again by
// that image's next start.
#pragma once

// Loads the autosave slot. A file there that does not load is renamed, its
// thumbnail and the record of its cartridge with it (the record written at
// the new name first and removed from the old last), and the refusal's line
// says where: another image's autosave (its record names that cartridge, and
// the state's bytes or, an older build's, none) to NAME.TAG.sav, TAG naming
// that cartridge, replacing an older one of that cartridge; any other to
// NAME.refused.sav (NAME.refused-2.sav and on when taken). One that is no
// regular file (a FIFO, a device), or whose cartridge's name holds such a
// file or a link that leads nowhere, stays, and this run's autosave is not
// saved. When the slot holds no state of this cartridge, this cartridge's own
// one set aside by another image's run is loaded where it lies.
void host_state_autosave_load();
// Saves the autosave slot, unless a refused autosave could not be set aside;
// false when the autosave is not saved.
bool host_state_autosave_save();

// Whether name, in the autosave slot's folder, is that of an autosave set
// aside (NAME.TAG.sav, NAME.refused.sav and on), its thumbnail or record.
bool host_state_autosave_set_aside_name(const char *name);

// Back to program start (tests).
void host_state_autosave_reset();
