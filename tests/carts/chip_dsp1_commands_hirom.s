; DSP-1 command cartridge on the high-mapped board (whose title the loader
; requires): the script is at file $0000, mapped at $C0:0000.
.p816
.include "chip_board.inc"
chip_board_header "SUPER BASES LOADED 2 ", BOARD_DSP1_HIROM
SCRIPT = $C00000
.include "chip_dsp1_commands.inc"
