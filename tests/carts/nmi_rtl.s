; An NMI handler that returns to its main loop with RTL (nmi_rtl.inc), on a
; plain low-mapped board whose header is as homebrew tools write it
; (homebrew_lorom_header): 2 KiB declared of the 32 KiB, and a checksum pair
; that does not add up.
.p816

.include "lorom_header.inc"
.include "nmi_rtl.inc"

homebrew_lorom_header "TARVIX NMI RTL       "

.include "vectors.inc"
