      * SPDX-License-Identifier: Apache-2.0
       IDENTIFICATION DIVISION.
       PROGRAM-ID. MEMBERS.
       ENVIRONMENT DIVISION.
       INPUT-OUTPUT SECTION.
       FILE-CONTROL.
           SELECT DATA-FILE ASSIGN TO "ORDERS.DAT"
               ORGANIZATION IS SEQUENTIAL.
       DATA DIVISION.
       FILE SECTION.
       FD  DATA-FILE.
       COPY "members.cpy".
       WORKING-STORAGE SECTION.
       01  N                    PIC 9(3).
       01  E-MONEY              PIC -(7)9.99.
       01  E-INT                PIC -(5)9.
       PROCEDURE DIVISION.
           OPEN OUTPUT DATA-FILE.
           DISPLAY "ORD-ID,ORD-NAME,ORD-TOTAL,ORD-COUNT,ORD-QTY".
           PERFORM VARYING N FROM 1 BY 1 UNTIL N > 12
               MOVE SPACES TO ORD-REC
               COMPUTE ORD-ID = N * 7919
               STRING "BUYER " N DELIMITED BY SIZE INTO ORD-NAME
               COMPUTE ORD-TOTAL = (N - 6) * 10203.45
               COMPUTE ORD-COUNT = (N - 4) * 111
               COMPUTE ORD-QTY = N * 13
               WRITE ORD-REC
               MOVE ORD-ID TO E-INT
               DISPLAY FUNCTION TRIM(E-INT) "," FUNCTION TRIM(ORD-NAME)
                   "," WITH NO ADVANCING
               MOVE ORD-TOTAL TO E-MONEY
               DISPLAY FUNCTION TRIM(E-MONEY) "," WITH NO ADVANCING
               MOVE ORD-COUNT TO E-INT
               DISPLAY FUNCTION TRIM(E-INT) "," WITH NO ADVANCING
               MOVE ORD-QTY TO E-INT
               DISPLAY FUNCTION TRIM(E-INT)
           END-PERFORM.
           CLOSE DATA-FILE.
           STOP RUN.
