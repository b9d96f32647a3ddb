; The dsp1_hirom board's header over a program that only stops: the loader
; must choose the board from it.
.p816

.include "chip_board.inc"

chip_board_header "SUPER BASES LOADED 2 ", BOARD_DSP1_HIROM

.segment "CODE"

reset:
nmi:
irq:
unexpected:
    stp

.include "vectors.inc"
