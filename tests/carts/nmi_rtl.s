; An NMI handler that returns to its main loop with RTL (nmi_rtl.inc), on a
; plain low-mapped board.
.p816

.include "lorom_header.inc"
.include "nmi_rtl.inc"

lorom_header "TARVIX NMI RTL       "

.include "vectors.inc"
