; A cartridge with a homebrew-style header (homebrew_lorom_header): it
; declares 2 KiB of its 32 KiB and its checksum pair does not add up. The
; program shows that it runs: it sets the backdrop colour, turns the screen
; on, marks work RAM and counts the vertical-blank NMIs.

.p816

.include "lorom_header.inc"
.include "registers.inc"

BACKDROP  = $5A6B    ; BGR555 colour 0
NMIS      = $0300    ; word: NMIs taken
DONE      = $0302
DONE_MARK = $A5

.segment "CODE"

reset:
    sei
    clc
    xce
    rep #$10
    sep #$20
    .a8
    .i16
    ldx #$1FFF
    txs
    ldx #0
    stx NMIS
    stz CGADD
    lda #<BACKDROP
    sta CGDATA
    lda #>BACKDROP
    sta CGDATA
    lda #$0F
    sta INIDISP         ; full brightness, no forced blank
    lda #DONE_MARK
    sta DONE
    lda #$80
    sta NMITIMEN        ; NMI on
:   wai
    bra :-

nmi:
    rep #$20
    .a16
    inc NMIS
    rti                 ; restores the 8-bit accumulator with P
    .a8

irq:
unexpected:
    stp

homebrew_lorom_header "TARVIX HOMEBREW      "

.include "vectors.inc"
