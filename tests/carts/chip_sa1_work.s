; SA-1 work cartridge: the main CPU sets the SA-1's vectors and releases it;
; the SA-1 multiplies, divides and accumulates, reads a bit stream, fills
; BW-RAM, copies the bitmap into BW-RAM by DMA, converts it by rows into
; planar tiles in I-RAM (type 2), runs a long loop over BW-RAM and I-RAM, and
; tells the main CPU by its IRQ. The main CPU then copies I-RAM into the
; results table and converts the bitmap from BW-RAM into VRAM through its
; own DMA (type 1).
;
; The test places BITMAP (128 bytes: 4 bits per pixel, 16 x 16 pixels) at
; $C0:8000 and STREAM (8 bytes) at $C0:8100, file offsets $8000 and $8100.
;
; I-RAM (and results table) layout: $00 product (4 bytes), $04 quotient and
; remainder (4), $08 sum (5), $0D overflow, $10 four bit-reader pairs,
; $20 the loop's counter; results $40-$7F the type 2 tiles (I-RAM $200),
; $80 the main CPU's $2300 at the IRQ, $81 the loop's last value.
; BW-RAM: $000-$0FF the fill, $100 the loop's value, $400 the bitmap.
; VRAM $0000-$007F: the four tiles converted from the bitmap.

.p816

.include "chip_board.inc"
.include "registers.inc"
.include "sa1_registers.inc"

IRQ_COUNT = $0302
BITMAP    = $C08000
STREAM    = $C08100
BW_BITMAP = $0400
WORK_LOOPS = $6000

MUL_A = -1234
MUL_B = 5678
DIV_A = -30000
DIV_B = 7
ACC_A1 = 32767
ACC_B1 = 32767
ACC_A2 = -32768
ACC_B2 = 2

chip_board_header "CHIP SA1 WORK        ", BOARD_SA1

.segment "CODE"

reset:
    native_start_counting_frames
    lda #$80
    sta INIDISP
    stz IRQ_COUNT

    ldx #sa1_reset
    stx SA1_CRV
    stx SA1_CNV
    stx SA1_CIV
    lda #$80
    sta SA1_SIE                 ; the SA-1's IRQ reaches us
    cli
    stz SA1_CCNT                ; release the SA-1

:   lda IRQ_COUNT
    beq :-

    ldx #0
:   lda SA1_IRAM,x
    sta RESULTS,x
    inx
    cpx #$22
    bne :-
    ldx #0
:   lda SA1_IRAM + $200,x
    sta RESULTS + $40,x
    inx
    cpx #$40
    bne :-
    lda $6100
    sta RESULTS + $81

    ; Type 1: the bitmap in BW-RAM, 4 bits per pixel, 2 characters a line,
    ; read through our DMA into VRAM.
    lda #$05
    sta SA1_CDMA
    ldx #BW_BITMAP
    stx SA1_SDA
    stz SA1_SDA + 2
    stz SA1_DDA
    lda #$01
    sta SA1_DDA + 1             ; I-RAM $0100: the conversion starts
    lda #$80
    sta VMAIN
    ldx #0
    stx VMADDL
    lda #$01
    sta DMAP0
    lda #<VMDATAL
    sta BBAD0
    ldx #BW_BITMAP
    stx A1T0L
    lda #$40
    sta A1B0
    ldx #128
    stx DAS0L
    lda #$01
    sta MDMAEN
    lda #$80
    sta SA1_CDMA                ; conversion ends

    results_done

irq:
    pha
    lda SA1_SFR
    sta RESULTS + $80
    lda #$80
    sta SA1_SIC
    inc IRQ_COUNT
    pla
    rti

unexpected:
    stp

frame_routines

; ---- the SA-1's program ----

sa1_reset:
    clc
    xce
    rep #$10
    sep #$20
    .a8
    .i16
    ldx #$07FF
    txs
    lda #$FF
    sta SA1_CIWP
    lda #$80
    sta SA1_CBWE

    stz SA1_MCNT                ; multiply
    ldx #.loword(MUL_A)
    stx SA1_MA
    ldx #.loword(MUL_B)
    stx SA1_MB
    ldx SA1_MR
    stx SA1_IRAM + $00
    ldx SA1_MR + 2
    stx SA1_IRAM + $02

    lda #$01                    ; divide
    sta SA1_MCNT
    ldx #.loword(DIV_A)
    stx SA1_MA
    ldx #.loword(DIV_B)
    stx SA1_MB
    ldx SA1_MR
    stx SA1_IRAM + $04
    ldx SA1_MR + 2
    stx SA1_IRAM + $06

    lda #$02                    ; accumulate two products
    sta SA1_MCNT
    ldx #.loword(ACC_A1)
    stx SA1_MA
    ldx #.loword(ACC_B1)
    stx SA1_MB
    ldx #.loword(ACC_A2)
    stx SA1_MA
    ldx #.loword(ACC_B2)
    stx SA1_MB
    ldx SA1_MR
    stx SA1_IRAM + $08
    ldx SA1_MR + 2
    stx SA1_IRAM + $0A
    lda SA1_MR + 4
    sta SA1_IRAM + $0C
    lda SA1_OF
    sta SA1_IRAM + $0D

    ldx #.loword(STREAM)        ; the bit reader: width 5, auto-advance
    stx SA1_VDA
    lda #^STREAM
    sta SA1_VDA + 2
    lda #$85
    sta SA1_VBD
    ldy #0
:   lda SA1_VDP
    sta SA1_IRAM + $10,y
    lda SA1_VDP + 1
    sta SA1_IRAM + $11,y
    iny
    iny
    cpy #8
    bne :-

    ldx #0                      ; BW-RAM $000-$0FF: 1, 4, 7, ...
    lda #1
:   sta $6000,x
    clc
    adc #3
    inx
    cpx #$100
    bne :-

    lda #$84                    ; DMA: the bitmap from ROM into BW-RAM
    sta SA1_DCNT
    ldx #.loword(BITMAP)
    stx SA1_SDA
    lda #^BITMAP
    sta SA1_SDA + 2
    ldx #128
    stx SA1_DTC
    ldx #BW_BITMAP
    stx SA1_DDA
    stz SA1_DDA + 2             ; starts it

    lda #$A0                    ; type 2, 4 bits per pixel, into I-RAM $200
    sta SA1_DCNT
    lda #$01
    sta SA1_CDMA
    ldx #$0200
    stx SA1_DDA
    ldx #0
:   rep #$20
    .a16
    txa
    and #$000F
    tay
    sep #$20
    .a8
    lda BITMAP,x
    sta SA1_BRF,y
    inx
    cpx #128
    bne :-

    ldy #0                      ; the long loop: rotate, mix in Y
work:
    sty SA1_IRAM + $20
    lda $6100
    asl a
    adc #0
    eor SA1_IRAM + $20
    sta $6100
    iny
    cpy #WORK_LOOPS
    bne work

    lda #$B0                    ; type 1 for the main CPU
    sta SA1_DCNT
    lda #$85                    ; message 5 and our IRQ
    sta SA1_SCNT
:   bra :-

.include "vectors.inc"
