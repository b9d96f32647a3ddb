; Sound-port test cartridge: the boot ROM handshake, an upload of a small
; sound-CPU program, its start, then eight pings that the program answers with
; the value plus one, with work-RAM stores between them. Every wait counts its
; polls, so the counts show exactly when the sound CPU answered:
; $0100,Y holds one 16-bit count per wait (ready, $CC, 7 bytes, start, 8 pings)
; and $04 the offset of the next one. Then it idles.
; Native mode with 8-bit A; the code sets 16-bit X and Y itself.

.p816
.include "lorom_header.inc"
.smart -

APUIO0 = $2140
APUIO1 = $2141
APUIO2 = $2142
APUIO3 = $2143
PROGRAM = $0200             ; where the sound-CPU program goes

.segment "CODE"
.org $8000

sound:                      ; $8000
    rep #$10
.a8
.i16
    ldx #$0000
    stx $04
wait_ready:
    inx
    lda APUIO0
    cmp #$AA
    bne wait_ready
    lda APUIO1
    cmp #$BB
    bne wait_ready
    jsr note

    lda #<PROGRAM
    sta APUIO2
    lda #>PROGRAM
    sta APUIO3
    lda #$01                ; non-zero: a block follows
    sta APUIO1
    lda #$CC
    sta APUIO0
wait_cc:
    inx
    cmp APUIO0
    bne wait_cc
    jsr note

    ldy #$0000
upload:
    lda spc_program, y
    sta APUIO1
    tya                     ; the byte's index is its counter
    sta APUIO0
wait_byte:
    inx
    cmp APUIO0
    bne wait_byte
    jsr note
    iny
    cpy #spc_program_end - spc_program
    bne upload

    lda #<PROGRAM
    sta APUIO2
    lda #>PROGRAM
    sta APUIO3
    stz APUIO1              ; zero: start the program
    iny                     ; last counter + 2
    tya
    sta APUIO0
wait_start:
    inx
    cmp APUIO0
    bne wait_start
    jsr note

    lda #$10
ping:
    sta APUIO0
    inc a                   ; the program answers with the value plus one
wait_pong:
    inx
    cmp APUIO0
    bne wait_pong
    jsr note
    pha
    lda #$20
    sta $06
busy:                       ; stores between the pings
    sta $0300
    dec $06
    bne busy
    pla
    cmp #$18
    bne ping
idle:
    bra idle

note:                       ; the poll count X into the next result; X = 0
    pha
    phy
    ldy $04
    rep #$20
    txa
    sta $0100, y
    sep #$20
    iny
    iny
    sty $04
    ply
    pla
    ldx #$0000
    rts

spc_program:                ; at $0200: port 0 out = port 0 in + 1, forever
    .byte $E4, $F4          ; mov a, $F4
    .byte $BC               ; inc a
    .byte $C4, $F4          ; mov $F4, a
    .byte $2F, $F9          ; bra $0200
spc_program_end:

lorom_header "TARVIX SOUND PORTS   "

.include "driven_vectors.inc"
