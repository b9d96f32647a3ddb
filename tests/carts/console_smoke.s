; Console smoke cartridge: DMA into VRAM and CGRAM, the multiplier and the
; divider, a V-timer IRQ, the vertical-blank NMI, a status-register wait for
; vertical blank and the automatic controller read. Every result lands in
; work RAM at $0200; the program ends on STP.
;
; The accumulator stays 8-bit and the index registers 16-bit throughout, the
; interrupt handlers included.

.p816

.include "lorom_header.inc"

; Picture unit
INIDISP  = $2100
VMAIN    = $2115
VMADDL   = $2116
VMDATAL  = $2118
CGADD    = $2121
CGDATA   = $2122

; CPU I/O
NMITIMEN = $4200
WRMPYA   = $4202
WRMPYB   = $4203
WRDIVL   = $4204
WRDIVB   = $4206
VTIMEL   = $4209
MDMAEN   = $420B
RDNMI    = $4210
TIMEUP   = $4211
HVBJOY   = $4212
RDDIVL   = $4214
RDMPYL   = $4216
JOY1L    = $4218

; DMA channels 0 and 1
DMAP0    = $4300
BBAD0    = $4301
A1T0L    = $4302
A1B0     = $4304
DAS0L    = $4305
DMAP1    = $4310
BBAD1    = $4311
A1T1L    = $4312
A1B1     = $4314
DAS1L    = $4315

; Inputs
VRAM_DEST   = $1000  ; word address
CGRAM_DEST  = $10    ; colour index
MULTIPLICAND = 23
MULTIPLIER  = 19
DIVIDEND    = 50000
DIVISOR     = 7
IRQ_LINE    = 200

; Results in work RAM (bank 0 mirror, data bank 0)
PRODUCT       = $0200  ; word
QUOTIENT      = $0202  ; word
REMAINDER     = $0204  ; word
PAD1          = $0206  ; word, $4218/$4219
AUTOJOY_POLLS = $0208  ; word, status reads that saw the automatic read busy
NMI_COUNT     = $020A
NMI_RDNMI     = $020B  ; $4210 as the NMI handler read it
IRQ_COUNT     = $020C
IRQ_TIMEUP    = $020D  ; $4211 as the IRQ handler read it
DONE          = $020E
DONE_MARK     = $A5

.segment "CODE"

reset:
    sei
    clc
    xce                 ; native mode
    rep #$18            ; 16-bit index registers, binary arithmetic
    sep #$20
    .a8
    .i16
    ldx #$1FFF
    txs
    lda #$80
    sta INIDISP         ; forced blank while the memories are filled
    stz NMITIMEN

    ; Channel 0: two-register transfer into VRAM, the address stepping after
    ; the high byte.
    lda #$80
    sta VMAIN
    ldx #VRAM_DEST
    stx VMADDL
    lda #$01
    sta DMAP0
    lda #<VMDATAL
    sta BBAD0
    ldx #.loword(vram_data)
    stx A1T0L
    lda #^vram_data
    sta A1B0
    ldx #VRAM_DATA_SIZE
    stx DAS0L

    ; Channel 1: one-register transfer into CGRAM.
    lda #CGRAM_DEST
    sta CGADD
    stz DMAP1
    lda #<CGDATA
    sta BBAD1
    ldx #.loword(cgram_data)
    stx A1T1L
    lda #^cgram_data
    sta A1B1
    ldx #CGRAM_DATA_SIZE
    stx DAS1L

    lda #$03
    sta MDMAEN          ; both channels, 0 first

    ; The multiplier needs 8 cycles, the divider 16, before their results.
    lda #MULTIPLICAND
    sta WRMPYA
    lda #MULTIPLIER
    sta WRMPYB
    .repeat 4
    nop
    .endrepeat
    ldx RDMPYL
    stx PRODUCT

    ldx #DIVIDEND
    stx WRDIVL
    lda #DIVISOR
    sta WRDIVB
    .repeat 8
    nop
    .endrepeat
    ldx RDDIVL
    stx QUOTIENT
    ldx RDMPYL
    stx REMAINDER

    ; V-timer IRQ, NMI and the automatic controller read.
    ldx #IRQ_LINE
    stx VTIMEL
    lda #$A1
    sta NMITIMEN
    cli

@wait_display:
    bit HVBJOY
    bmi @wait_display
@wait_vblank:
    bit HVBJOY
    bpl @wait_vblank

    ldy #0
@wait_autojoy:
    lda HVBJOY
    lsr a
    bcc @autojoy_done
    iny
    bra @wait_autojoy
@autojoy_done:
    sty AUTOJOY_POLLS
    ldx JOY1L
    stx PAD1

    lda #DONE_MARK
    sta DONE
    stp

nmi:
    pha
    lda RDNMI
    sta NMI_RDNMI
    inc NMI_COUNT
    pla
    rti

irq:
    pha
    lda TIMEUP
    sta IRQ_TIMEUP
    inc IRQ_COUNT
    pla
    rti

unexpected:
    stp

.segment "RODATA"

; The test computes the same patterns.
vram_data:
    .repeat 64, i
    .byte <(i * 37 + 5)
    .endrepeat
VRAM_DATA_SIZE = * - vram_data

cgram_data:
    .repeat 16, i
    .word (i * $0421 + $0100) & $7FFF
    .endrepeat
CGRAM_DATA_SIZE = * - cgram_data

lorom_header "TARVIX CONSOLE SMOKE "

.include "vectors.inc"
