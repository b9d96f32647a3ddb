/*
 * Compiles the out-of-line decimal ADC/SBC kernel for CpuState, which translated routines link
 * against.
 */
#include "runtime/cpu_ops.h"

template uint16_t cpu_alu_add_decimal<CpuState>(CpuState *, uint16_t, uint16_t, uint8_t, bool);
