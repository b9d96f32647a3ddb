; The superfx board's header over a program that only stops.
.p816
.include "chip_board.inc"
chip_board_probe "CHIP BOARD SUPERFX   ", BOARD_SUPERFX
