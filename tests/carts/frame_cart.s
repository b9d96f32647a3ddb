; Frame test cartridge: boots in emulation mode and switches to native, loads
; its own sound program through the sound unit's boot handshake and plays a
; tone, sets the picture unit up by DMA (background tiles, palette, sprites),
; then runs one frame per NMI with the automatic controller read, a V-timer
; IRQ, an HDMA channel that scrolls background 1 line by line and battery RAM
; written every frame. Every check lands in the results table at $0300:
; $01 passed, $FF failed, $00 not yet seen; RES_ALL is $A5 once all passed.
;
; A second way in, for tests that boot the cartridge at an entry of their own
; choosing: VARIANT_ENTRY ($00:8000, the first byte of the code) copies the
; byte at POKED to POKED_SEEN, so a test sees that memory set up before the
; first instruction was there, then starts as the reset does.
;
; Two words for scripted runs: FRAMES ($0310) counts the frames (NMIs) and
; PAD_SEEN ($0326) keeps every controller-1 bit the automatic read has ever
; returned, so a script can wait for a button it pressed.
;
; The main program keeps an 8-bit accumulator and 16-bit index registers; the
; interrupt handlers save all three registers at 16 bits and set the same widths.

.p816

.include "lorom_header.inc"

.include "registers.inc"

; Battery RAM: 2 KiB at $70:0000
SRAM     = $700000

; Picture set-up
BG_TILES   = $0000  ; VRAM word address of background tiles 0 and 1
BG_MAP     = $0400  ; VRAM word address of the 32x32 map (BG1SC = $04)
OBJ_TILES  = $2000  ; VRAM word address of sprite tile 0 (OBSEL = $01)
SPRITE_X   = 100
SPRITE_Y   = 80
IRQ_LINE   = 160

; Sound program: one block at $0300 in sound RAM; SPC_ENTRY is its code.
SPC_BASE   = $0300
SPC_READY  = $5A    ; the program writes it to port 1 once the voice is keyed on

; Results table
RES_NATIVE  = $0300  ; booted in emulation mode, then 16-bit operations work
RES_APU_IPL = $0301  ; the boot ROM announced $AA/$BB
RES_APU_RUN = $0302  ; the uploaded program keyed its voice on and answered
RES_VRAM    = $0303  ; tile data and map read back from VRAM
RES_CGRAM   = $0304  ; palette read back from CGRAM
RES_OAM     = $0305  ; sprite 0 read back from OAM
RES_SRAM    = $0306  ; battery RAM holds what the previous frame wrote
RES_NMI     = $0307  ; NMI handler ran on at least 3 frames
RES_IRQ     = $0308  ; the V-IRQ arrived on its line, once per frame
RES_HDMA    = $0309  ; the HDMA table was walked to its end during the frame
RES_JOY     = $030A  ; the automatic read finished before the handler read it
RES_LAST    = RES_JOY
RES_ALL     = $030F
FRAMES      = $0310  ; word: NMIs taken
IRQS        = $0312  ; word: IRQs taken
IRQ_SEEN    = $0314  ; word: vertical counter latched in the IRQ handler
PAD1        = $0316  ; word: $4218/$4219
SRAM_WANT   = $0318  ; word: what this frame expects in battery RAM
IRQS_AT_NMI = $031A  ; word: IRQS at the previous NMI
SCRATCH     = $0320  ; word
BUSY        = $0322  ; byte: 1 while the work of the busy mode runs
BUSY_COUNT  = $0324  ; word: steps of that work so far
PAD_SEEN    = $0326  ; word: sticky OR of every PAD1 read ($4219 bits in the high byte)

POKED       = $0400  ; byte: set by the test before the first instruction
POKED_SEEN  = $0401  ; byte: POKED as the variant entry found it

PASS = $01
FAIL = $FF

.macro result addr, ok
    lda #ok
    sta addr
.endmacro

; One S-DSP register write from the sound program: MOV $F2,#reg; MOV $F3,#value.
.macro dsp reg, value
    .byte $8F, reg, $F2, $8F, value, $F3
.endmacro

.segment "CODE"

variant_entry:          ; must stay first: tests enter at $00:8000
    lda POKED
    sta POKED_SEEN
    jmp reset

reset:
    sei
    clc
    xce                 ; C = the old emulation flag
    bcc @no_emulation
    rep #$38            ; native: 16-bit A and index, binary arithmetic
    .a16
    .i16
    ldx #$1FFF
    txs
    lda #$0000
    tcd
    ldx #$00FE
@clear:
    stz $0300,x         ; results table and working words
    dex
    dex
    bpl @clear
    lda #$1234
    sta SCRATCH
    sep #$20
    .a8
    lda SCRATCH + 1
    cmp #$12
    bne @no_native
    result RES_NATIVE, PASS
    bra @booted
@no_emulation:
@no_native:
    rep #$10
    sep #$20
    result RES_NATIVE, FAIL
@booted:
    lda #$80
    sta INIDISP         ; forced blank while the memories are filled
    stz NMITIMEN
    jsr upload_sound
    jsr setup_picture
    jsr check_picture
    jsr setup_frame
@idle:
    lda PAD1            ; A held ($4218 bit 7): the busy mode
    bpl @wait
    jsr busy_work
    bra @idle
@wait:
    wai
    bra @idle

; The busy mode: about 1.3 frames of guest work at a time, interrupted by NMI
; and IRQ like any code, so frames end with their deadline inside it rather
; than at the idle point.
busy_work:
    lda #1
    sta BUSY
    ldx #$0C00
@step:
    rep #$20
    .a16
    inc BUSY_COUNT
    lda BUSY_COUNT
    sta SCRATCH
    sep #$20
    .a8
    dex
    bne @step
    stz BUSY
    rts

; ---- sound --------------------------------------------------------------------

; The boot ROM's protocol: wait for $AA/$BB, kick with $CC and the address,
; one byte per counter value, then the start address with a counter that
; skips one. The program answers SPC_READY on port 1.
upload_sound:
    ldx #$BBAA
@wait_ipl:
    cpx APUIO0
    bne @wait_ipl
    result RES_APU_IPL, PASS
    ldx #SPC_BASE
    stx APUIO2
    lda #$01
    sta APUIO1
    lda #$CC
    sta APUIO0
@wait_kick:
    cmp APUIO0
    bne @wait_kick
    ldy #0
@byte:
    lda spc_program,y
    sta APUIO1
    tya
    sta APUIO0
@wait_byte:
    cmp APUIO0
    bne @wait_byte
    iny
    cpy #SPC_SIZE
    bne @byte
    ldx #SPC_ENTRY
    stx APUIO2
    stz APUIO1
    lda #<(SPC_SIZE + 1)
    sta APUIO0
@wait_start:
    cmp APUIO0
    bne @wait_start
    lda #SPC_READY
@wait_ready:
    cmp APUIO1
    bne @wait_ready
    result RES_APU_RUN, PASS
    rts

; ---- picture ------------------------------------------------------------------

; Channel 0 general DMA: A = B-bus register, X = source in bank 0, Y = size.
dma_bank0:
    sta BBAD0
    stx A1T0L
    sty DAS0L
    stz A1B0
    lda #$01
    sta MDMAEN
    rts

setup_picture:
    lda #$01
    sta BGMODE          ; mode 1
    lda #(BG_MAP >> 8) & $FC
    sta BG1SC
    stz BG12NBA         ; BG1 tiles at word 0
    lda #$01
    sta OBSEL           ; sprite tiles at word $2000, 8x8 and 16x16
    lda #$11
    sta TM              ; BG1 and sprites on the main screen
    lda #$80
    sta VMAIN           ; step after the high byte

    ; Background tiles 0 (clear) and 1 (colour 1): two registers, mode 1.
    ldx #BG_TILES
    stx VMADDL
    lda #$01
    sta DMAP0
    lda #<VMDATAL
    ldx #.loword(bg_tiles)
    ldy #BG_TILES_SIZE
    jsr dma_bank0

    ; Sprite tile 0 (colour 1 of sprite palette 0).
    ldx #OBJ_TILES
    stx VMADDL
    lda #<VMDATAL
    ldx #.loword(obj_tile)
    ldy #OBJ_TILE_SIZE
    jsr dma_bank0

    ; The map by the CPU: vertical stripes, tile 1 in odd columns.
    ldx #BG_MAP
    stx VMADDL
    ldx #0
@map:
    txa
    and #$01
    sta VMDATAL
    stz VMDATAH
    inx
    cpx #32 * 32
    bne @map

    ; Palettes: background colours 0-15 and sprite colours 128-143, one register.
    stz DMAP0
    stz CGADD
    lda #<CGDATA
    ldx #.loword(palette)
    ldy #PALETTE_SIZE
    jsr dma_bank0
    lda #$80
    sta CGADD
    lda #<CGDATA
    ldx #.loword(palette)
    ldy #PALETTE_SIZE
    jsr dma_bank0

    ; All 544 bytes of OAM.
    stz OAMADDL
    stz OAMADDH
    lda #<OAMDATA
    ldx #.loword(oam_table)
    ldy #OAM_SIZE
    jsr dma_bank0
    rts

; Reads the memories back through their ports (still in forced blank).
check_picture:
    ldx #BG_TILES + 16  ; tile 1, row 0: planes 0 and 1
    stx VMADDL
    lda VMDATALREAD
    cmp #$FF
    bne @vram_bad
    lda VMDATAHREAD
    bne @vram_bad
    ldx #BG_MAP + 1     ; odd column: tile 1
    stx VMADDL
    lda VMDATALREAD
    cmp #$01
    bne @vram_bad
    ldx #OBJ_TILES
    stx VMADDL
    lda VMDATALREAD
    cmp #$FF
    bne @vram_bad
    result RES_VRAM, PASS
    bra @cgram
@vram_bad:
    result RES_VRAM, FAIL
@cgram:
    lda #$81
    sta CGADD
    lda CGDATAREAD
    cmp #<COLOUR1
    bne @cgram_bad
    lda CGDATAREAD
    cmp #>COLOUR1
    bne @cgram_bad
    result RES_CGRAM, PASS
    bra @oam
@cgram_bad:
    result RES_CGRAM, FAIL
@oam:
    stz OAMADDL
    stz OAMADDH
    lda OAMDATAREAD
    cmp #SPRITE_X
    bne @oam_bad
    lda OAMDATAREAD
    cmp #SPRITE_Y
    bne @oam_bad
    result RES_OAM, PASS
    rts
@oam_bad:
    result RES_OAM, FAIL
    rts

; HDMA, the V-IRQ, the display and the interrupts.
setup_frame:
    lda #$02            ; two writes to one register
    sta DMAP1
    lda #<BG1HOFS
    sta BBAD1
    ldx #.loword(hdma_table)
    stx A1T1L
    stz A1B1
    lda #$02
    sta HDMAEN
    ldx #IRQ_LINE
    stx VTIMEL
    lda #$0F
    sta INIDISP
    lda #$A1            ; NMI, V-IRQ, automatic controller read
    sta NMITIMEN
    cli
    rts

; ---- interrupts ---------------------------------------------------------------

nmi:
    rep #$30
    pha
    phx
    phy
    phb
    phk
    plb
    sep #$20
    .a8
    lda RDNMI
    rep #$20
    .a16
    inc FRAMES
    sep #$20
    .a8

    ; The automatic read runs for about 4,200 clocks from the start of
    ; vertical blank; its busy bit must clear.
@wait_joy:
    lda HVBJOY
    and #$01
    bne @wait_joy
    ldx JOY1L
    stx PAD1
    rep #$20
    .a16
    txa
    ora PAD_SEEN
    sta PAD_SEEN
    sep #$20
    .a8
    result RES_JOY, PASS

    ; The HDMA channel walked its table during the frame: its table address
    ; stands just past the terminator.
    ldx A2A1L
    cpx #.loword(hdma_table_end)
    bne @no_hdma
    result RES_HDMA, PASS
@no_hdma:

    ; One IRQ per frame, on its line.
    rep #$20
    .a16
    lda IRQS
    sec
    sbc IRQS_AT_NMI
    ldx IRQS
    stx IRQS_AT_NMI
    ldx FRAMES
    cpx #3
    bcc @irq_done       ; the first frames may start after the IRQ line
    cmp #1
    bne @irq_bad
    lda IRQ_SEEN
    cmp #IRQ_LINE
    bne @irq_bad
    sep #$20
    .a8
    lda RES_IRQ
    bne @irq_done       ; a failure stays
    result RES_IRQ, PASS
    bra @irq_done
@irq_bad:
    sep #$20
    .a8
    result RES_IRQ, FAIL
@irq_done:
    sep #$20
    .a8

    ; Battery RAM: check the previous frame's word, then write this frame's.
    rep #$20
    .a16
    lda FRAMES
    cmp #2
    bcc @sram_write
    lda f:SRAM
    cmp SRAM_WANT
    bne @sram_bad
    lda f:SRAM + $7FE   ; the last word of the 2 KiB
    eor #$FFFF
    cmp SRAM_WANT
    bne @sram_bad
    sep #$20
    .a8
    lda RES_SRAM
    bne @sram_write
    result RES_SRAM, PASS
    bra @sram_write
@sram_bad:
    sep #$20
    .a8
    result RES_SRAM, FAIL
@sram_write:
    rep #$20
    .a16
    lda FRAMES
    eor #$5A5A
    sta SRAM_WANT
    sta f:SRAM
    eor #$FFFF
    sta f:SRAM + $7FE
    sep #$20
    .a8

    ldx FRAMES
    cpx #3
    bcc @summary
    lda RES_NMI
    bne @summary
    result RES_NMI, PASS

@summary:
    ldx #0
@each:
    lda RES_NATIVE,x
    cmp #PASS
    bne @not_all
    inx
    cpx #RES_LAST - RES_NATIVE + 1
    bne @each
    lda #$A5
    sta RES_ALL
@not_all:
    rep #$30
    plb
    ply
    plx
    pla
    rti

irq:
    rep #$30
    pha
    phx
    phy
    sep #$20
    .a8
    lda TIMEUP
    lda SLHV            ; latch the beam position
    lda OPVCT
    sta IRQ_SEEN
    lda OPVCT
    and #$01
    sta IRQ_SEEN + 1
    rep #$20
    .a16
    inc IRQS
    rep #$30
    ply
    plx
    pla
    rti

unexpected:
    stp

.segment "RODATA"

; Background tile 0 is clear; tile 1 is colour 1 (plane 0 set) in 4 bits per pixel.
bg_tiles:
    .res 32, $00
    .repeat 8
    .byte $FF, $00
    .endrepeat
    .res 16, $00
BG_TILES_SIZE = * - bg_tiles

obj_tile:
    .repeat 8
    .byte $FF, $00
    .endrepeat
    .res 16, $00
OBJ_TILE_SIZE = * - obj_tile

COLOUR0 = $2842     ; backdrop: dark blue-grey
COLOUR1 = $03FF     ; yellow
palette:
    .word COLOUR0, COLOUR1
    .res 28, $00
PALETTE_SIZE = * - palette

; Sprite 0 at (SPRITE_X, SPRITE_Y), tile 0, priority 3; the rest below the picture.
oam_table:
    .byte SPRITE_X, SPRITE_Y, $00, $30
    .repeat 127
    .byte $00, $F0, $00, $00
    .endrepeat
    .res 32, $00
OAM_SIZE = * - oam_table

; BG1 horizontal scroll per band of lines: 0, 8, 16, 24.
hdma_table:
    .byte 64
    .word 0
    .byte 64
    .word 8
    .byte 64
    .word 16
    .byte 32
    .word 24
    .byte 0
hdma_table_end:

; The sound program, uploaded as one block at SPC_BASE: the sample directory,
; one looping BRR block of a square wave (eight samples high, eight low), and
; the code that plays it on voice 0 at half rate, so its period is 32 output
; samples.
spc_program:
    .word SPC_BASE + 4, SPC_BASE + 4  ; directory entry 0: start and loop
    .byte $A3                         ; shift 10, filter 0, loop, end
    .byte $77, $77, $77, $77          ; +7 x 8
    .byte $99, $99, $99, $99          ; -7 x 8
SPC_ENTRY = SPC_BASE + * - spc_program
    dsp $6C, $20        ; FLG: no reset, no mute, echo writes off
    dsp $0C, $7F        ; main volume
    dsp $1C, $7F
    dsp $2C, $00        ; echo volume
    dsp $3C, $00
    dsp $3D, $00        ; no noise
    dsp $2D, $00        ; no pitch modulation
    dsp $4D, $00        ; no echo
    dsp $5D, >SPC_BASE  ; sample directory
    dsp $00, $40        ; voice 0 volume
    dsp $01, $40
    dsp $02, $00        ; pitch $0800: half rate
    dsp $03, $08
    dsp $04, $00        ; sample 0
    dsp $05, $00        ; envelope by GAIN
    dsp $07, $7F        ; direct gain
    dsp $5C, $00        ; no key-off
    dsp $4C, $01        ; key on voice 0
    .byte $8F, SPC_READY, $F5  ; MOV $F5,#SPC_READY
    .byte $2F, $FE             ; BRA *
SPC_SIZE = * - spc_program

lorom_header "TARVIX FRAME TEST    ", $01

.include "vectors.inc"
