/*
 * Holds the pointer to the registered title's hook record, null at start.
 */
#include "runtime/rtl_game_info.h"

const RtlGameInfo *g_rtl_game_info = nullptr;
