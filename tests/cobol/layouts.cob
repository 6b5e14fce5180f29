      * SPDX-License-Identifier: Apache-2.0
       IDENTIFICATION DIVISION.
       PROGRAM-ID. LAYOUTS.
      * Writes two files of several record types, each in two forms:
      * fixed-length records (EXPFB.DAT, BATFB.DAT) and variable ones,
      * each led by the runtime's record prefix (EXPVB.DAT, BATVB.DAT).
      * The export's records are laid out by layredef.cpy (one record,
      * its data area redefined for each type), the batch's by
      * lay01s.cpy (a 01 for each type, of three lengths). Every record
      * is DISPLAYed as the CSV row of its layout, after the name of the
      * layout and a bar; records of a type no layout has are not.
       ENVIRONMENT DIVISION.
       INPUT-OUTPUT SECTION.
       FILE-CONTROL.
           SELECT EXP-FB ASSIGN TO "EXPFB.DAT"
               ORGANIZATION IS SEQUENTIAL.
           SELECT EXP-VB ASSIGN TO "EXPVB.DAT"
               ORGANIZATION IS SEQUENTIAL.
           SELECT BAT-FB ASSIGN TO "BATFB.DAT"
               ORGANIZATION IS SEQUENTIAL.
           SELECT BAT-VB ASSIGN TO "BATVB.DAT"
               ORGANIZATION IS SEQUENTIAL.
       DATA DIVISION.
       FILE SECTION.
       FD  EXP-FB
           RECORD CONTAINS 42 CHARACTERS.
       01  EXP-FB-REC               PIC X(42).
       FD  EXP-VB
           RECORD IS VARYING IN SIZE FROM 1 TO 42 CHARACTERS
           DEPENDING ON VAR-LENGTH.
       01  EXP-VB-REC               PIC X(42).
       FD  BAT-FB
           RECORD CONTAINS 30 CHARACTERS.
       01  BAT-FB-REC               PIC X(30).
       FD  BAT-VB
           RECORD IS VARYING IN SIZE FROM 1 TO 30 CHARACTERS
           DEPENDING ON VAR-LENGTH.
       01  BAT-VB-REC               PIC X(30).
       WORKING-STORAGE SECTION.
       COPY "layredef.cpy".
       COPY "lay01s.cpy".
       01  VAR-LENGTH               PIC 9(4) COMP.
       01  N                        PIC 9(3).
       01  KIND                     PIC 9.
       01  E-INT                    PIC -(9)9.
       01  E-MONEY                  PIC -(7)9.99.
       01  E-BIG                    PIC -(9)9.99.
       01  ROW                      PIC X(120).
       01  P                        PIC 9(3).
       01  TOTAL                    PIC S9(9)V99 VALUE 0.
       PROCEDURE DIVISION.
           OPEN OUTPUT EXP-FB EXP-VB BAT-FB BAT-VB.
           DISPLAY "EXP-CUSTOMER-DATA|EXP-TYPE,CUST-ID,CUST-NAME,"
               "CUST-BALANCE".
           DISPLAY "EXP-ORDER-DATA|EXP-TYPE,ORD-ID,ORD-CUST-ID,ORD-QTY,"
               "ORD-AMOUNT,ORD-STATUS".
           DISPLAY "EXP-NOTE-DATA|EXP-TYPE,NOTE-TEXT".
           PERFORM VARYING N FROM 1 BY 1 UNTIL N > 14
               PERFORM EXPORT-RECORD
           END-PERFORM.
           DISPLAY "BATCH-HEADER|BH-TYPE,BH-BATCH-NO,BH-DATE".
           DISPLAY "BATCH-DETAIL|BD-TYPE,BD-ITEM,BD-QTY,BD-PRICE,"
               "BD-NOTE".
           DISPLAY "BATCH-TRAILER|BT-TYPE,BT-COUNT,BT-TOTAL".
           PERFORM BATCH-RECORDS.
           CLOSE EXP-FB EXP-VB BAT-FB BAT-VB.
           STOP RUN.

       EXPORT-RECORD.
           MOVE SPACES TO EXPORT-REC.
           COMPUTE KIND = FUNCTION MOD(N, 4).
           EVALUATE KIND
             WHEN 1
               SET EXP-IS-CUSTOMER TO TRUE
               COMPUTE CUST-ID = N * 1013
               STRING "CUSTOMER " N DELIMITED BY SIZE INTO CUST-NAME
               COMPUTE CUST-BALANCE = (N - 7) * 12345.67 + N / 100
               MOVE CUST-ID TO E-INT
               MOVE SPACES TO ROW
               MOVE 1 TO P
               STRING "EXP-CUSTOMER-DATA|CU," FUNCTION TRIM(E-INT) ","
                   FUNCTION TRIM(CUST-NAME TRAILING) ","
                   DELIMITED BY SIZE INTO ROW WITH POINTER P
               MOVE CUST-BALANCE TO E-MONEY
               STRING FUNCTION TRIM(E-MONEY) DELIMITED BY SIZE
                   INTO ROW WITH POINTER P
             WHEN 2
               MOVE "OR" TO EXP-TYPE
               COMPUTE ORD-ID = N * 100003
               COMPUTE ORD-CUST-ID = N * 7
               COMPUTE ORD-QTY = (N - 6) * 321
               COMPUTE ORD-AMOUNT = (N - 5) * 999.99
               MOVE "S" TO ORD-STATUS
               IF N > 8 MOVE "X" TO ORD-STATUS END-IF
               MOVE ORD-ID TO E-INT
               MOVE SPACES TO ROW
               MOVE 1 TO P
               STRING "EXP-ORDER-DATA|OR," FUNCTION TRIM(E-INT) ","
                   DELIMITED BY SIZE INTO ROW WITH POINTER P
               MOVE ORD-CUST-ID TO E-INT
               STRING FUNCTION TRIM(E-INT) "," DELIMITED BY SIZE
                   INTO ROW WITH POINTER P
               MOVE ORD-QTY TO E-INT
               STRING FUNCTION TRIM(E-INT) "," DELIMITED BY SIZE
                   INTO ROW WITH POINTER P
               MOVE ORD-AMOUNT TO E-MONEY
               STRING FUNCTION TRIM(E-MONEY) "," ORD-STATUS
                   DELIMITED BY SIZE INTO ROW WITH POINTER P
             WHEN 3
               MOVE "NT" TO EXP-TYPE
               STRING "NOTE " N " ON FILE" DELIMITED BY SIZE
                   INTO NOTE-TEXT
               MOVE SPACES TO ROW
               STRING "EXP-NOTE-DATA|NT," FUNCTION TRIM(NOTE-TEXT)
                   DELIMITED BY SIZE INTO ROW
             WHEN OTHER
      * A type that no layout has: written, but no row of any layout.
               MOVE "ZZ" TO EXP-TYPE
               MOVE ALL "?" TO EXP-DATA
           END-EVALUATE.
           IF KIND NOT = 0
               DISPLAY FUNCTION TRIM(ROW TRAILING)
           END-IF.
           MOVE EXPORT-REC TO EXP-FB-REC.
           WRITE EXP-FB-REC.
           MOVE 42 TO VAR-LENGTH.
           MOVE EXPORT-REC TO EXP-VB-REC.
           WRITE EXP-VB-REC.

       BATCH-RECORDS.
           MOVE "H" TO BH-TYPE.
           MOVE 4711 TO BH-BATCH-NO.
           MOVE 20270103 TO BH-DATE.
           DISPLAY "BATCH-HEADER|H,4711,20270103".
           MOVE BATCH-HEADER TO BAT-FB-REC BAT-VB-REC.
           PERFORM WRITE-BATCH-RECORD.
           PERFORM VARYING N FROM 1 BY 1 UNTIL N > 6
               MOVE "D" TO BD-TYPE
               MOVE SPACES TO BD-ITEM
               STRING "ITEM-" N DELIMITED BY SIZE INTO BD-ITEM
               COMPUTE BD-QTY = (N - 3) * 17
               COMPUTE BD-PRICE = N * 12.34
               COMPUTE TOTAL = TOTAL + BD-QTY * BD-PRICE
               MOVE "NOTE" TO BD-NOTE
               MOVE SPACES TO ROW
               MOVE 1 TO P
               MOVE BD-QTY TO E-INT
               STRING "BATCH-DETAIL|D," FUNCTION TRIM(BD-ITEM TRAILING)
                   "," FUNCTION TRIM(E-INT) "," DELIMITED BY SIZE
                   INTO ROW WITH POINTER P
               MOVE BD-PRICE TO E-MONEY
               STRING FUNCTION TRIM(E-MONEY) ",NOTE" DELIMITED BY SIZE
                   INTO ROW WITH POINTER P
               DISPLAY FUNCTION TRIM(ROW TRAILING)
               MOVE BATCH-DETAIL TO BAT-FB-REC BAT-VB-REC
               PERFORM WRITE-BATCH-RECORD
           END-PERFORM.
           MOVE "T" TO BT-TYPE.
           MOVE 6 TO BT-COUNT.
           MOVE TOTAL TO BT-TOTAL.
           MOVE BT-TOTAL TO E-BIG.
           DISPLAY "BATCH-TRAILER|T,6," FUNCTION TRIM(E-BIG).
           MOVE BATCH-TRAILER TO BAT-FB-REC BAT-VB-REC.
           PERFORM WRITE-BATCH-RECORD.

      * The fixed record is padded with spaces to its 30 bytes; the
      * variable one is as long as the 01 it holds.
       WRITE-BATCH-RECORD.
           WRITE BAT-FB-REC.
           EVALUATE TRUE
             WHEN BAT-VB-REC(1:1) = "H" MOVE 15 TO VAR-LENGTH
             WHEN BAT-VB-REC(1:1) = "D" MOVE 30 TO VAR-LENGTH
             WHEN OTHER MOVE 12 TO VAR-LENGTH
           END-EVALUATE.
           WRITE BAT-VB-REC.
