; SuperFX plotting cartridge: the main CPU runs three GSU jobs held in this
; ROM and shows the first one's picture:
;   job 1 (IRQ at its STOP): three single pixels and a line drawn with a
;            loop of PLOTs, in 4-bit characters at $70:0000 (128 lines);
;   job 2 (IRQ masked by CFGR bit 7, GO polled): MULT, FMULT, DIV2, MERGE,
;            and GETB and GETBS from the table in bank $01 after ROMB; the
;            words go to $70:7F00-$7F0B;
;   job 3 (IRQ, CLSR 0, from ROM, several frames): FILL_PASSES passes over
;            a 128 x 128 screen at $70:2000, colour (x XOR y) + pass.
; Every job flushes the pixel caches with an RPIX before its STOP. Job 1's
; characters go to VRAM by DMA and show as BG1 (mode 1, tile of column c
; and row r = c * 16 + r, scrolled so screen row y is line y), in the grey
; palette below.
; Results table: $00-$0B the job 2 words, $10 and $11 the IRQ count after
; jobs 2 and 3.

.p816

.include "chip_board.inc"
.include "gsu_ops.inc"
.include "registers.inc"

IRQ_COUNT = $0302
TEMP      = $0304

GSU_R15   = $301E
GSU_SFR   = $3030
GSU_SFRH  = $3031
GSU_PBR   = $3034
GSU_CFGR  = $3037
GSU_SCBR  = $3038
GSU_CLSR  = $3039
GSU_SCMR  = $303A

BG1VOFS   = $210E
VMADDH    = $2117

; Inputs the tests mirror.
LINE_X0     = 10
LINE_Y0     = 100
LINE_SLOPE  = -$0090            ; 8.8 fixed point per column
LINE_COUNT  = 110
MULT_A      = $12FE
MULT_B      = $0034
FMULT_A     = $7000
FMULT_B     = $3000
DIV2_A      = $8765
MERGE_A     = $1234
MERGE_B     = $5678
FILL_PASSES = 2
TABLE       = $8000             ; in GSU bank $01

chip_board_header "CHIP SUPERFX PLOT    ", BOARD_SUPERFX

.segment "CODE"

reset:
    native_start_counting_frames
    lda #$80
    sta INIDISP
    stz IRQ_COUNT
    lda #$01                    ; 4-bit characters, 128 lines
    sta GSU_SCMR
    stz GSU_SCBR
    lda #1
    sta GSU_CLSR
    stz GSU_CFGR
    stz GSU_PBR
    cli

    ldx #plot_job
    jsr run_with_irq

    lda #$80
    sta GSU_CFGR
    ldx #math_job
    jsr run_polled
    ldx #0
:   lda $707F00,x
    sta RESULTS,x
    inx
    cpx #12
    bne :-
    lda IRQ_COUNT
    result $10

    jsr show_screen

    stz GSU_CFGR
    stz GSU_CLSR
    lda #8                      ; screen at 8 KiB
    sta GSU_SCBR
    ldx #fill_job
    jsr run_with_irq
    lda IRQ_COUNT
    result $11
    results_done

; Starts the GSU at X and waits for the interrupt of its STOP.
run_with_irq:
    lda IRQ_COUNT
    stx GSU_R15
:   cmp IRQ_COUNT
    beq :-
    rts

; Starts the GSU at X and waits for GO to clear.
run_polled:
    stx GSU_R15
:   lda GSU_SFR
    and #$20
    bne :-
    rts

show_screen:
    lda #$80
    sta VMAIN
    stz VMADDL
    stz VMADDH
    lda #$01                    ; two registers, $2118 and $2119
    sta DMAP0
    lda #<VMDATAL
    sta BBAD0
    ldx #$0000
    stx A1T0L
    lda #$70
    sta A1B0
    ldx #$2000                  ; 256 characters of 32 bytes
    stx DAS0L
    lda #1
    sta MDMAEN

    ; The map at VRAM word $2000: column c, row r shows character c * 16 + r
    ; inside the 16 x 16 characters; character 256 (empty) elsewhere.
    ldx #$2000
    stx VMADDL
    rep #$20
    .a16
    ldy #0
@row:
    ldx #0
@column:
    cpy #16
    bcs @blank
    cpx #16
    bcs @blank
    txa
    asl a
    asl a
    asl a
    asl a
    sta TEMP
    tya
    clc
    adc TEMP
    bra @put
@blank:
    lda #$0100
@put:
    sta VMDATAL
    inx
    cpx #32
    bne @column
    iny
    cpy #32
    bne @row
    sep #$20
    .a8

    stz CGADD
    ldx #0
:   lda palette,x
    sta CGDATA
    inx
    cpx #32
    bne :-

    lda #1
    sta BGMODE
    lda #$20
    sta BG1SC
    stz BG12NBA
    lda #$FF                    ; scroll -1: screen row y shows line y
    sta BG1VOFS
    lda #$03
    sta BG1VOFS
    lda #$01
    sta TM
    lda #$0F
    sta INIDISP
    rts

; The GSU's interrupt: reading SFR's high byte lowers it.
irq:
    pha
    lda GSU_SFRH
    inc IRQ_COUNT
    pla
    rti

    frame_routines

unexpected:
    rti

.segment "RODATA"
palette:
.repeat 16, k
    .word k * $0421
.endrepeat

plot_job:
    gsu_ibt 0, 3
    gsu_color
    gsu_ibt 1, 5
    gsu_ibt 2, 7
    gsu_plot
    gsu_ibt 0, 9
    gsu_color
    gsu_ibt 1, 100
    gsu_ibt 2, 20
    gsu_plot
    gsu_ibt 0, 15
    gsu_color
    gsu_ibt 1, 127
    gsu_ibt 2, 127
    gsu_plot
    gsu_ibt 0, 12
    gsu_color
    gsu_ibt 1, LINE_X0
    gsu_iwt 3, LINE_Y0 * 256 + $80
    gsu_iwt 4, LINE_SLOPE
    gsu_iwt 12, LINE_COUNT
    gsu_iwt 13, line_pixel
line_pixel:
    gsu_from 3
    gsu_to 2
    gsu_hib                     ; y = the whole part of R3
    gsu_plot
    gsu_with 3
    gsu_add 4
    gsu_loop
    gsu_nop
    gsu_rpix
    gsu_stop
    gsu_nop

math_job:
    gsu_iwt 0, MULT_A
    gsu_iwt 5, MULT_B
    gsu_mult 5
    gsu_sm $7F00, 0
    gsu_iwt 0, FMULT_A
    gsu_iwt 6, FMULT_B
    gsu_fmult
    gsu_sm $7F02, 0
    gsu_iwt 0, DIV2_A
    gsu_div2
    gsu_sm $7F04, 0
    gsu_iwt 7, MERGE_A
    gsu_iwt 8, MERGE_B
    gsu_merge
    gsu_sm $7F06, 0
    gsu_ibt 0, 1
    gsu_romb
    gsu_iwt 14, TABLE + 3
    gsu_to 1
    gsu_getb
    gsu_inc 14
    gsu_to 2
    gsu_getbs
    gsu_sm $7F08, 1
    gsu_sm $7F0A, 2
    gsu_stop
    gsu_nop

fill_job:
    gsu_ibt 9, 0
    gsu_ibt 10, FILL_PASSES
fill_pass:
    gsu_ibt 2, 0
    gsu_iwt 11, 128
fill_row:
    gsu_ibt 1, 0
    gsu_iwt 12, 128
    gsu_iwt 13, fill_pixel
fill_pixel:
    gsu_from 1
    gsu_to 0
    gsu_xor 2
    gsu_add 9
    gsu_color
    gsu_plot
    gsu_loop
    gsu_nop
    gsu_inc 2
    gsu_dec 11
    gsu_bne fill_row
    gsu_nop
    gsu_inc 9
    gsu_dec 10
    gsu_bne fill_pass
    gsu_nop
    gsu_rpix
    gsu_stop
    gsu_nop

.segment "DATA"
    .byte $11, $22, $33, $C4, $95, $66, $77, $88

.include "vectors.inc"
