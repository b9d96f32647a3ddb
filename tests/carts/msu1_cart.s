; MSU-1 cartridge: reads the add-on's identification, eight bytes of its data
; file from offset 4 and the status after selecting a missing track (9) and
; a present one (1) and after starting it with repeat; then plays the track
; at full volume for LOUD_FRAMES frames and at volume QUIET_VOLUME after.
; Results (chip_board.inc's table): 0-5 identification, 6-13 data bytes,
; 14-16 the three statuses.

.p816

.include "lorom_header.inc"
.include "registers.inc"
.include "chip_board.inc"

MSU_STATUS  = $2000
MSU_DATA    = $2001
MSU_ID      = $2002
MSU_SEEK    = $2000
MSU_TRACK   = $2004
MSU_VOLUME  = $2006
MSU_CONTROL = $2007

LOUD_FRAMES  = 60
QUIET_VOLUME = 64

.segment "CODE"

reset:
    native_start_counting_frames

    ldx #0
read_id:
    lda MSU_ID,x
    sta RESULTS,x
    inx
    cpx #6
    bne read_id

    lda #4
    sta MSU_SEEK
    stz MSU_SEEK + 1
    stz MSU_SEEK + 2
    stz MSU_SEEK + 3
read_data:
    lda MSU_DATA
    sta RESULTS,x
    inx
    cpx #14
    bne read_data

    lda #9
    sta MSU_TRACK
    stz MSU_TRACK + 1
    lda MSU_STATUS
    result 14
    lda #1
    sta MSU_TRACK
    stz MSU_TRACK + 1
    lda MSU_STATUS
    result 15
    lda #$FF
    sta MSU_VOLUME
    lda #$03
    sta MSU_CONTROL
    lda MSU_STATUS
    result 16

    lda #LOUD_FRAMES
wait_loud:
    jsr next_frame
    dec
    bne wait_loud
    lda #QUIET_VOLUME
    sta MSU_VOLUME
    results_done

; Waits for the next NMI; keeps A.
    frame_routines

irq:
unexpected:
    rti

lorom_header "TARVIX MSU-1 CART    "

.include "vectors.inc"
