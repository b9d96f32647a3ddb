; The superfx board's header over a program that only stops: the loader
; must choose the board from it.
.p816

.include "chip_board.inc"

chip_board_header "CHIP BOARD SUPERFX   ", BOARD_SUPERFX

.segment "CODE"

reset:
nmi:
irq:
unexpected:
    stp

.include "vectors.inc"
