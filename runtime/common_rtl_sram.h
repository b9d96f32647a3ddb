// Battery saves and save-state slots. The battery RAM lives in save.srm under
// the save root, replaced in one step so it is never missing or half written,
// with the previous content kept in save.srm.bak; a save.srm that is a link
// keeps it. A battery file belongs to one cartridge, named in the .cart file
// beside it (header title, map mode, checksum); a .cart file that names none
// counts as missing. A save.srm of another cartridge or another size, or
// whose .cart file cannot be read, is never touched: that run's battery RAM
// lives beside it in save.srm.<size>, or when that is another's too, in
// save.srm.<title>-<map mode>-<checksum>. One this user may not read is
// moved aside to save.srm.unreadable (never replaced), or when it cannot be
// moved, passed over likewise; one that may be read but not replaced is read,
// then passed over at the first write, for a name that holds no bytes.
// Where more than one of these names holds this cartridge's battery RAM,
// the newest is read and written, and the others stay. A file read that is
// not save.srm is named. Slot files follow the title's prefix; slot 12 is the
// quick slot.
#pragma once

#include <cstddef>
#include <string>

inline constexpr int kQuickSaveSlot = 12;
inline constexpr size_t kSaveRootMax = 95;

// Null or empty restores "saves"; trailing "/" and "\" are removed (the first
// character stays). A root longer than 95 characters is refused: the one in
// force stays.
void RtlSetSaveRoot(const char *dir);
const char *RtlSaveRoot();
// The same for the quick slot's root; null or empty: the save root serves.
void RtlSetQuickSaveRoot(const char *dir);
void RtlEnsureSaveDir();
// False (and an empty buffer) when the path does not fit.
bool RtlSaveSlotPath(int slot, char *buf, size_t size);
// What a slot's path holds. kEmpty: no file, or an empty one (or a path that
// does not fit); kFilled: a regular file with bytes in it; kUnreadable: a
// file this user may not read; kNotAFile: a FIFO, a device, a socket or a
// directory, directly or through a link, which is never opened.
enum class RtlSlotState { kEmpty, kFilled, kUnreadable, kNotAFile };
RtlSlotState RtlSaveSlotState(int slot);
// op 1 saves the slot, anything else loads it. The progress line names the
// slot as the player sees it: index + 1, or the quick slot.
bool RtlSaveLoad(int op, int slot);
bool RtlSramFilePath(char *buf, size_t size);
void RtlReadSram();
// A file in the way of the write's temporary or backup name (something
// that is no leftover of the program's: a directory, a FIFO, a link, a file
// this user may not read) stays as it is: the battery file is written all
// the same, through another temporary name or without a backup, and one
// line says so on standard output, once a run.
bool RtlWriteSram();
bool RtlTryWriteSram();
// For the screen, once: the short form of what the battery save's start or
// write went without (a failure first); empty when there is none new.
std::string RtlTakeSramNotice();
void RtlMigrateLegacySram(const char *title);
// Removes what battery writes cut off mid-way left in the save root (and
// beside the target of a battery file that is a link): only such leftovers,
// so a FIFO or a link at a temporary's name stays; the count removed.
int RtlRemoveStaleSramTemporaries();

// Puts both roots back to their defaults (tests).
void rtl_sram_reset();
