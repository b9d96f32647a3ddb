; S-DD1 streams cartridge: decompresses three blocks the test places in the
; data area, one step per frame so a state can be taken between the steps:
;   frame 1: block A ($C0:8000, BLOCK_A bytes) by DMA channel 0 through $2180
;            into work RAM at $7E:2000;
;   frame 2: block B ($C0:9000, BLOCK_B bytes) by DMA channel 1 into VRAM at
;            word $1000 (low byte, then high byte);
;   frames 3 and 4: block C ($C0:A000, BLOCK_C bytes) through channel 2's
;            CPU-read stream, half each frame, into the results table.
; The chip maps $C0:8000 to ROM $8000 (its bank registers after a reset).

.p816

.include "chip_board.inc"
.include "registers.inc"

BLOCK_A = 256
BLOCK_B = 512
BLOCK_C = 64
WRAM_A  = $2000
VRAM_B  = $1000

chip_board_header "CHIP SDD1 STREAMS    ", BOARD_SDD1

.segment "CODE"

reset:
    native_start_counting_frames
    lda #$80
    sta INIDISP
    jsr next_frame

    ; Block A: channel 0, one register ($2180), into work RAM.
    lda #$01
    sta $4800
    sta $4801
    ldx #WRAM_A
    stx $2181
    stz $2183
    stz DMAP0
    lda #$80
    sta BBAD0
    ldx #$8000
    stx A1T0L
    lda #$C0
    sta A1B0
    ldx #BLOCK_A
    stx DAS0L
    lda #$01
    sta MDMAEN
    jsr next_frame

    ; Block B: channel 1, two registers ($2118/$2119), into VRAM.
    lda #$02
    sta $4800
    sta $4801
    lda #$80
    sta VMAIN
    ldx #VRAM_B
    stx VMADDL
    lda #$01
    sta DMAP1
    lda #$18
    sta BBAD1
    ldx #$9000
    stx A1T1L
    lda #$C0
    sta A1B1
    ldx #BLOCK_B
    stx DAS1L
    lda #$02
    sta MDMAEN
    jsr next_frame

    ; Block C: channel 2's source and count, read by the CPU, never started.
    ldx #$A000
    stx $4322
    lda #$C0
    sta $4324
    ldx #BLOCK_C
    stx $4325
    lda #$04
    sta $4800
    sta $4801
    ldx #0
first_half:
    lda f:$C0A000
    sta RESULTS,x
    inx
    cpx #BLOCK_C / 2
    bne first_half
    jsr next_frame
second_half:
    lda f:$C0A000
    sta RESULTS,x
    inx
    cpx #BLOCK_C
    bne second_half
    results_done

    frame_routines

irq:
unexpected:
    rti

.include "vectors.inc"
