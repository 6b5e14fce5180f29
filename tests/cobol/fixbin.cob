       >>SOURCE FORMAT IS FREE
*> SPDX-License-Identifier: Apache-2.0
*> Writes FIXBIN.DAT, a record sequential file of fixed records of 20 bytes, each with a binary
*> counter (two bytes, big-endian) among text: the counter runs from 1 to 40, so record 26 holds
*> the byte 0x1A that ends text input.
IDENTIFICATION DIVISION.
PROGRAM-ID. fixbin.

ENVIRONMENT DIVISION.
INPUT-OUTPUT SECTION.
FILE-CONTROL.
    SELECT FIX-FILE ASSIGN TO "FIXBIN.DAT"
        ORGANIZATION IS RECORD SEQUENTIAL.

DATA DIVISION.
FILE SECTION.
FD FIX-FILE.
01 FIX-RECORD.
    05 FIX-NAME            PIC X(10).
    05 FIX-COUNT           PIC 9(4) COMP.
    05 FIX-TEXT            PIC X(8).

WORKING-STORAGE SECTION.
01 PASS                    PIC 9(4).

PROCEDURE DIVISION.
MAIN.
    OPEN OUTPUT FIX-FILE
    PERFORM VARYING PASS FROM 1 BY 1 UNTIL PASS > 40
        MOVE "COUNTER" TO FIX-NAME
        MOVE PASS TO FIX-COUNT
        MOVE "  END" TO FIX-TEXT
        WRITE FIX-RECORD
    END-PERFORM
    CLOSE FIX-FILE
    STOP RUN.
