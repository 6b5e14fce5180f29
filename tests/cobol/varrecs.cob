       >>SOURCE FORMAT IS FREE
*> SPDX-License-Identifier: Apache-2.0
*> Writes one sequence of records of varying length twice: to GNUVAR.DAT, a record sequential
*> file of variable records (each led by the runtime's 4-byte record prefix), and to LINES.TXT,
*> a line sequential file, one line a record with its trailing spaces dropped. The records are of
*> several kinds and lengths: some padded with spaces, some with text to their last byte, one kind
*> all spaces, one with leading spaces, and remarks cut at lengths from 1 to the longest, 150.
IDENTIFICATION DIVISION.
PROGRAM-ID. varrecs.

ENVIRONMENT DIVISION.
INPUT-OUTPUT SECTION.
FILE-CONTROL.
    SELECT VAR-FILE ASSIGN TO "GNUVAR.DAT"
        ORGANIZATION IS RECORD SEQUENTIAL.
    SELECT LINE-FILE ASSIGN TO "LINES.TXT"
        ORGANIZATION IS LINE SEQUENTIAL.

DATA DIVISION.
FILE SECTION.
FD VAR-FILE
    RECORD IS VARYING IN SIZE FROM 1 TO 150 CHARACTERS DEPENDING ON VAR-LENGTH.
01 VAR-RECORD              PIC X(150).
FD LINE-FILE.
01 LINE-RECORD             PIC X(150).

WORKING-STORAGE SECTION.
01 VAR-LENGTH              PIC 9(4) COMP.
01 PASS                    PIC 9(4).
01 KIND                    PIC 9(4).

*> 43 bytes; the name and the city are padded with spaces.
01 CUSTOMER-RECORD.
    05 FILLER              PIC X(4) VALUE "CUST".
    05 CUSTOMER-ID         PIC 9(6).
    05 FILLER              PIC X VALUE SPACE.
    05 CUSTOMER-NAME       PIC X(20).
    05 CUSTOMER-CITY       PIC X(12).

*> 11 bytes: two leading spaces, a count to its last byte.
01 TOTAL-RECORD.
    05 FILLER              PIC X(8) VALUE "  TOTAL ".
    05 TOTAL-COUNT         PIC 9(3).

*> 10 bytes of spaces: an empty line.
01 BLANK-RECORD            PIC X(10) VALUE SPACES.

*> 80 bytes, the last of them a digit.
01 FULL-RECORD.
    05 FULL-TEXT           PIC X(72)
        VALUE "Invoice 4711 paid in full; balance carried to the next period ... ok".
    05 FULL-NUMBER         PIC 9(8).

*> Cut at a different length each pass: past its 89 characters of text it is spaces.
01 REMARK-TEXT             PIC X(150) VALUE
    "Remark: goods received in good order, two cartons short, credit note 88 to follow "
    & "by post".

PROCEDURE DIVISION.
MAIN.
    OPEN OUTPUT VAR-FILE LINE-FILE
    PERFORM VARYING PASS FROM 1 BY 1 UNTIL PASS > 40
        COMPUTE KIND = FUNCTION MOD(PASS, 5)
        MOVE PASS TO CUSTOMER-ID
        EVALUATE KIND
            WHEN 0 MOVE "Okonkwo Adaeze" TO CUSTOMER-NAME MOVE "Lagos" TO CUSTOMER-CITY
            WHEN 1 MOVE "Nakamura Kenji" TO CUSTOMER-NAME MOVE "Osaka" TO CUSTOMER-CITY
            WHEN 2 MOVE "Garcia Lucia" TO CUSTOMER-NAME MOVE "Sevilla" TO CUSTOMER-CITY
            WHEN 3 MOVE "Kowalski Piotr" TO CUSTOMER-NAME MOVE "Krakow" TO CUSTOMER-CITY
            WHEN OTHER
                MOVE "Schmidt Anna-Lena" TO CUSTOMER-NAME MOVE "Hamburg-Nord" TO CUSTOMER-CITY
        END-EVALUATE
        MOVE CUSTOMER-RECORD TO VAR-RECORD
        MOVE LENGTH OF CUSTOMER-RECORD TO VAR-LENGTH
        PERFORM WRITE-BOTH

        IF FUNCTION MOD(PASS, 3) = 0
            MOVE PASS TO TOTAL-COUNT
            MOVE TOTAL-RECORD TO VAR-RECORD
            MOVE LENGTH OF TOTAL-RECORD TO VAR-LENGTH
            PERFORM WRITE-BOTH
        END-IF

        IF FUNCTION MOD(PASS, 7) = 0
            MOVE BLANK-RECORD TO VAR-RECORD
            MOVE LENGTH OF BLANK-RECORD TO VAR-LENGTH
            PERFORM WRITE-BOTH
        END-IF

        IF FUNCTION MOD(PASS, 4) = 1
            COMPUTE FULL-NUMBER = PASS * 1234567
            MOVE FULL-RECORD TO VAR-RECORD
            MOVE LENGTH OF FULL-RECORD TO VAR-LENGTH
            PERFORM WRITE-BOTH
        END-IF

        *> Lengths 1, 38, 75, ... 150 among them: some cut inside a word, some after a space,
        *> some into the spaces after the text.
        MOVE REMARK-TEXT TO VAR-RECORD
        COMPUTE VAR-LENGTH = FUNCTION MOD((PASS - 1) * 37, 150) + 1
        IF PASS = 40
            MOVE 150 TO VAR-LENGTH
        END-IF
        PERFORM WRITE-BOTH
    END-PERFORM
    CLOSE VAR-FILE LINE-FILE
    STOP RUN.

*> VAR-RECORD's first VAR-LENGTH bytes as a record of the one file and a line of the other.
WRITE-BOTH.
    WRITE VAR-RECORD
    MOVE SPACES TO LINE-RECORD
    MOVE VAR-RECORD(1:VAR-LENGTH) TO LINE-RECORD
    WRITE LINE-RECORD.
