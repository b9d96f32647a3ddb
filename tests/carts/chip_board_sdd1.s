; The sdd1 board's header over a program that only stops.
.p816
.include "chip_board.inc"
chip_board_probe "CHIP BOARD SDD1      ", BOARD_SDD1
