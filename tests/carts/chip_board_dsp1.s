; The dsp1 board's header over a program that only stops: the loader
; must choose the board from it.
.p816

.include "chip_board.inc"

chip_board_header "CHIP BOARD DSP1      ", BOARD_DSP1

.segment "CODE"

reset:
nmi:
irq:
unexpected:
    stp

.include "vectors.inc"
