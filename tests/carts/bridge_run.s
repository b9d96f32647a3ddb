; Interpreter bridge cartridge: guest code for the scheduler's run core and
; the tier entries. The image is 32 KiB and low-mapped, so bank $C0 (and $C1)
; mirror bank $00: $C0:8000 is file offset 0.
;
; $8000-$8583 hold the guest code of the hand-written translated test program
; (tests/support/recomp_test_module.h) at its addresses, so a routine runs the
; same whether it is bounced into or interpreted. Everything runs with 8-bit
; registers in native mode.

.p816
.include "lorom_header.inc"
.smart -

.segment "CODE"
.org $8000

; ---- the translated test program's guest code --------------------------------

leaf:                       ; $8000: counts dp $10 up to 5, then clears it
    lda $10
    inc a
    sta $10
    cmp #$05
    bne leaf_done
    nop
    stz $10                 ; $800A
leaf_done:
    rts                     ; $800C

.res $8100 - *, $EA
caller:                     ; $8100
    jsr leaf
    rts

.res $8400 - *, $EA
discarder:                  ; $8400
    pla
    pla
    rts

.res $8480 - *, $EA
skip_caller:                ; $8480
    jsr discarder
    inc $11
    rts

.res $849E - *, $EA
; ---- a polling loop the vblank fast-forward knows: LDA $4212 / BPL back -----
vblank_wait:                ; $849E
    lda $4212
    bpl vblank_wait
    wai                     ; $84A3

.res $84B2 - *, $EA
; ---- the idle loop the fast path knows: LDA $D9 / BEQ back -------------------
idle_loop:                  ; $84B2
    lda $D9
    beq idle_loop
idle_exit:                  ; $84B5
    inc $13
    wai

.res $8500 - *, $EA
looper:                     ; $8500: counts X down to 0
    dex
    bne looper
    rts                     ; $8503

.res $8580 - *, $EA
looper_caller:              ; $8580
    jsr looper
    rts                     ; $8583

; ---- entry programs of the tests ---------------------------------------------

.res $8800 - *, $EA
count_down:                 ; $8800: a bounced call that loops in translated code
    ldx #$40
    jsr looper_caller
    stx $20
    inc $21
    wai                     ; $880A

.res $8840 - *, $EA
call_leaf:                  ; $8840: JSR and JSL into translated routines
    jsr leaf
    jsl $C19000
    inc $12
    wai                     ; $8849

.res $8880 - *, $EA
jump_leaf:                  ; $8880: JMP to a translated address
    jmp leaf

.res $8890 - *, $EA
jump_long_leaf:             ; $8890: JML to a translated address
    jml $C08000

.res $88A0 - *, $EA
wait_then_count:            ; $88A0: WAI, then count
    wai
    inc $12
    rts

.res $88C0 - *, $EA
spin:                       ; $88C0: no progress
    bra spin

.res $88D0 - *, $EA
busy:                       ; $88D0: progress every step, never ends
    inc $14
    bra busy

.res $88E0 - *, $EA
count_then_wait:            ; $88E0
    inc $12
    wai

.res $9000 - *, $EA
far_leaf:                   ; $9000 (and $C1:9000)
    rtl

lorom_header "TARVIX BRIDGE RUN    "

.include "driven_vectors.inc"
