      * SPDX-License-Identifier: Apache-2.0
       IDENTIFICATION DIVISION.
       PROGRAM-ID. CARDS.
       ENVIRONMENT DIVISION.
       INPUT-OUTPUT SECTION.
       FILE-CONTROL.
           SELECT DATA-FILE ASSIGN TO "CARDS.DAT"
               ORGANIZATION IS SEQUENTIAL.
           SELECT CSV-FILE ASSIGN TO "CARDS.CSV"
               ORGANIZATION IS LINE SEQUENTIAL.
       DATA DIVISION.
       FILE SECTION.
       FD  DATA-FILE.
       COPY "cards.cpy".
       FD  CSV-FILE.
       01  CSV-LINE             PIC X(200).
       WORKING-STORAGE SECTION.
       01  N                    PIC 9(3).
       01  P                    PIC 9(3).
       01  E-MONEY              PIC -(5)9.99.
       01  E-INT                PIC -(9)9.
       PROCEDURE DIVISION.
           OPEN OUTPUT DATA-FILE CSV-FILE.
           MOVE "CARD-ID,CARD-NAME,CARD-AMOUNT,CARD-QTY,CARD-CODE"
               TO CSV-LINE.
           WRITE CSV-LINE.
           PERFORM VARYING N FROM 1 BY 1 UNTIL N > 25
               MOVE N TO CARD-ID
               MOVE SPACES TO CARD-NAME
               STRING "CARD " N DELIMITED BY SIZE INTO CARD-NAME
               COMPUTE CARD-AMOUNT = (N - 12) * 345.67
               COMPUTE CARD-QTY = (N - 7) * 111
               MOVE "C" TO CARD-CODE
               MOVE N(3:1) TO CARD-CODE(2:1)
               WRITE CARD-REC
               PERFORM WRITE-CSV
           END-PERFORM.
           CLOSE DATA-FILE CSV-FILE.
           STOP RUN.
       WRITE-CSV.
           MOVE SPACES TO CSV-LINE.
           MOVE 1 TO P.
           MOVE CARD-ID TO E-INT.
           STRING FUNCTION TRIM(E-INT) ","
               FUNCTION TRIM(CARD-NAME TRAILING) ","
               DELIMITED BY SIZE INTO CSV-LINE WITH POINTER P.
           MOVE CARD-AMOUNT TO E-MONEY.
           STRING FUNCTION TRIM(E-MONEY) "," DELIMITED BY SIZE
               INTO CSV-LINE WITH POINTER P.
           MOVE CARD-QTY TO E-INT.
           STRING FUNCTION TRIM(E-INT) ","
               FUNCTION TRIM(CARD-CODE TRAILING)
               DELIMITED BY SIZE INTO CSV-LINE WITH POINTER P.
           WRITE CSV-LINE.
