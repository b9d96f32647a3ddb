; The cx4 board's header over a program that only stops.
.p816
.include "chip_board.inc"
chip_board_probe "CHIP BOARD CX4       ", BOARD_CX4
