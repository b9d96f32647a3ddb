; The dsp1_hirom board's header over a program that only stops.
.p816
.include "chip_board.inc"
chip_board_probe "SUPER BASES LOADED 2 ", BOARD_DSP1_HIROM
