; Interpreter bridge benchmark cartridge: a busy loop of loads, stores,
; branches, calls and returns, half in ROM and half in a routine it copies to
; work RAM. The loop never ends; runs are cut by the scheduler's deadline.
; 8-bit registers in native mode; nothing here has a translated routine.

.p816
.include "lorom_header.inc"
.smart -

.segment "CODE"
.org $8000

bench:                      ; $8000
    ldx #$00
copy:
    lda wram_routine, x
    sta $7E4000, x
    inx
    cpx #wram_routine_end - wram_routine
    bne copy
loop:
    lda $10
    clc
    adc #$01
    sta $10
    ldy $11
    iny
    sty $11
    jsr rom_sub
    jsl $7E4000
    lda $12
    bne skip
    inc $13
skip:
    lda $7E2000, x
    sta $7F2000, x
    bra loop

rom_sub:
    lda $20
    eor #$FF
    sta $20
    rts

wram_routine:               ; runs at $7E:4000
    lda $21
    inc a
    sta $21
    rtl
wram_routine_end:

lorom_header "TARVIX BRIDGE BENCH  "

.include "driven_vectors.inc"
