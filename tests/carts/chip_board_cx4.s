; The cx4 board's header over a program that only stops: the loader
; must choose the board from it.
.p816

.include "chip_board.inc"

chip_board_header "CHIP BOARD CX4       ", BOARD_CX4

.segment "CODE"

reset:
nmi:
irq:
unexpected:
    stp

.include "vectors.inc"
