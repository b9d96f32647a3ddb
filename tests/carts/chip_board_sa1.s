; The sa1 board's header over a program that only stops: the loader
; must choose the board from it.
.p816

.include "chip_board.inc"

chip_board_header "CHIP BOARD SA1       ", BOARD_SA1

.segment "CODE"

reset:
nmi:
irq:
unexpected:
    stp

.include "vectors.inc"
