; Cx4 jobs cartridge: the main CPU runs two chip programs held in this ROM
; (program ROM base $01:8000, one program page each) and a chip DMA, and
; reads what they leave in the chip's work RAM into the results table:
;   job 1 (page 0): R0 x R1, data-ROM entries 3 (by immediate) and 456 (by A)
;            into work RAM $000-$00B; then a DMA of the BLOCK bytes the test
;            places at $01:9000 into work RAM $100;
;   job 2 (page 1): counts R1 from 1 to R3 (several frames), folding each
;            square's low 24 bits into R2 and storing R2's low byte at work
;            RAM $200 + (R1 & $FF); at the end R2 and R1 at $010-$015.
; The main CPU waits for each job's interrupt and for the DMA's status.
; Results table: $00-$0B job 1, $10-$4F the DMA block, $50-$55 job 2's R2
; and R1, $100-$1FF work RAM $200-$2FF.

.p816

.include "chip_board.inc"
.include "cx4_ops.inc"
.include "cx4_window.inc"
.include "registers.inc"

IRQ_COUNT    = $0302
BLOCK_SOURCE = $019000
BLOCK_TARGET = CX4_RAM + $100
BLOCK        = 64
PROGRAMS     = $018000

chip_board_header "CHIP CX4 JOBS        ", BOARD_CX4

.segment "CODE"

reset:
    native_start_counting_frames
    lda #$80
    sta INIDISP
    stz IRQ_COUNT

    ; The chip's vector bytes stand in for the ROM's while it owns the bus.
    ldx #0
:   lda $FFE0,x
    sta CX4_VECTORS,x
    inx
    cpx #32
    bne :-
    ; R0, R1 and R3 as the two jobs take them.
    ldx #0
:   lda operands,x
    sta CX4_REGISTERS,x
    inx
    cpx #operands_end - operands
    bne :-

    lda #<PROGRAMS
    sta CX4_PROGRAM_BASE
    lda #>PROGRAMS
    sta CX4_PROGRAM_BASE + 1
    lda #^PROGRAMS
    sta CX4_PROGRAM_BASE + 2
    cli

    lda #0
    jsr run_job

    ; The DMA request is made by the target's last byte.
    ldx #.loword(BLOCK_SOURCE)
    stx CX4_DMA_SOURCE
    lda #^BLOCK_SOURCE
    sta CX4_DMA_SOURCE + 2
    ldx #BLOCK
    stx CX4_DMA_LENGTH
    ldx #BLOCK_TARGET
    stx CX4_DMA_TARGET
    stz CX4_DMA_TARGET + 2
:   bit CX4_STATUS
    bvs :-

    ldx #0
:   lda CX4_RAM,x
    sta RESULTS,x
    inx
    cpx #12
    bne :-
    ldx #0
:   lda CX4_RAM + $100,x
    sta RESULTS + $10,x
    inx
    cpx #BLOCK
    bne :-

    lda #1
    jsr run_job

    ldx #0
:   lda CX4_RAM + $10,x
    sta RESULTS + $50,x
    inx
    cpx #6
    bne :-
    ldx #0
:   lda CX4_RAM + $200,x
    sta RESULTS + $100,x
    inx
    cpx #$100
    bne :-
    results_done

; Starts program page A at instruction 0 and waits for its interrupt.
run_job:
    sta CX4_PROGRAM_PAGE
    stz CX4_PROGRAM_PAGE + 1
    lda IRQ_COUNT
    stz CX4_START
:   cmp IRQ_COUNT
    beq :-
    rts

; The chip's interrupt: counted, and its line dropped.
irq:
    pha
    lda #1
    sta CX4_IRQ_DISABLE
    stz CX4_IRQ_DISABLE
    inc IRQ_COUNT
    pla
    rti

    frame_routines

unexpected:
    rti

.segment "RODATA"
operands:
    .faraddr $ED2979            ; R0 = -1,234,567
    .faraddr $09FBF1            ; R1 = 654,321
    .faraddr 0                  ; R2
    .faraddr 60000              ; R3
operands_end:

.segment "DATA"
job1:
    cx4_ld_a_reg CX4_R0
    cx4_mul_reg CX4_R0 + 1
    cx4_ld_a_reg CX4_MUL_LOW
    cx4_st_a CX4_DR
    cx4_wrram_imm 0, $00
    cx4_wrram_imm 1, $01
    cx4_wrram_imm 2, $02
    cx4_ld_a_reg CX4_MUL_HIGH
    cx4_st_a CX4_DR
    cx4_wrram_imm 0, $03
    cx4_wrram_imm 1, $04
    cx4_wrram_imm 2, $05
    cx4_rdrom_imm 3
    cx4_ld_a_reg CX4_ROMDATA
    cx4_st_a CX4_DR
    cx4_wrram_imm 0, $06
    cx4_wrram_imm 1, $07
    cx4_wrram_imm 2, $08
    cx4_ld_a_imm 228
    cx4_shl_imm 1               ; entry 456: square root of 200
    cx4_rdrom_a
    cx4_ld_a_reg CX4_ROMDATA
    cx4_st_a CX4_DR
    cx4_ld_a_imm $0B            ; the last byte by A, the others by DPR
    cx4_wrram_a 2
    cx4_ld_a_imm $09
    cx4_st_a CX4_DPR
    cx4_wrram_imm 0, $00
    cx4_wrram_imm 1, $01
    cx4_halt
    .res 512 - (* - job1), 0

.define JOB2(label) (label - job2) / 2
job2:
    cx4_clear                   ; job 1 left DPR set
    cx4_st_a CX4_R0 + 1
    cx4_st_a CX4_R0 + 2
    cx4_ld_a_imm $80
    cx4_shl_imm 2
    cx4_st_a CX4_R0 + 4         ; R4 = $200
job2_loop:
    cx4_ld_a_reg CX4_R0 + 1
    cx4_add_imm 1
    cx4_st_a CX4_R0 + 1
    cx4_mul_reg CX4_R0 + 1
    cx4_ld_a_reg CX4_MUL_LOW
    cx4_xor_reg CX4_R0 + 2
    cx4_st_a CX4_R0 + 2
    cx4_st_a CX4_DR
    cx4_ld_a_reg CX4_R0 + 1
    cx4_and_imm $FF
    cx4_or_reg CX4_R0 + 4
    cx4_wrram_a 0
    cx4_ld_a_reg CX4_R0 + 1
    cx4_cmpr_reg CX4_R0 + 3
    cx4_jc JOB2(job2_done)
    cx4_jmp JOB2(job2_loop)
job2_done:
    cx4_ld_a_reg CX4_R0 + 2
    cx4_st_a CX4_DR
    cx4_wrram_imm 0, $10
    cx4_wrram_imm 1, $11
    cx4_wrram_imm 2, $12
    cx4_ld_a_reg CX4_R0 + 1
    cx4_st_a CX4_DR
    cx4_wrram_imm 0, $13
    cx4_wrram_imm 1, $14
    cx4_wrram_imm 2, $15
    cx4_halt
    .res 512 - (* - job2), 0

.include "vectors.inc"
