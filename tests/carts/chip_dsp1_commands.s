; DSP-1 command cartridge on the low-mapped board: the script is in the data
; area at file $8000, which the board maps at $01:8000.
.p816
.include "chip_board.inc"
chip_board_header "CHIP DSP1 COMMANDS   ", BOARD_DSP1
SCRIPT = $018000
.include "chip_dsp1_commands.inc"
