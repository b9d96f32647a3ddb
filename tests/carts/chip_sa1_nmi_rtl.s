; An NMI handler that returns to its main loop with RTL (nmi_rtl.inc), on an
; SA-1 board with the SA-1 running.
.p816

SA1 = 1

.include "chip_board.inc"
.include "sa1_registers.inc"

chip_board_header "CHIP SA1 NMI RTL     ", BOARD_SA1

.include "nmi_rtl.inc"
.include "vectors.inc"
