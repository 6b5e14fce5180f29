      * SPDX-License-Identifier: Apache-2.0
       IDENTIFICATION DIVISION.
       PROGRAM-ID. FIELDS.
       ENVIRONMENT DIVISION.
       INPUT-OUTPUT SECTION.
       FILE-CONTROL.
           SELECT DATA-FILE ASSIGN TO "FIELDS.DAT"
               ORGANIZATION IS SEQUENTIAL.
           SELECT CSV-FILE ASSIGN TO "FIELDS.CSV"
               ORGANIZATION IS LINE SEQUENTIAL.
       DATA DIVISION.
       FILE SECTION.
       FD  DATA-FILE.
       COPY "fields.cpy".
       FD  CSV-FILE.
       01  CSV-LINE             PIC X(400).
       WORKING-STORAGE SECTION.
       01  I                    PIC 9(2).
       01  N                    PIC 9(3).
       01  P                    PIC 9(3).
       01  E-MONEY              PIC -(7)9.99.
       01  E-INT                PIC -(9)9.
       01  E-RATE               PIC -9.9999.
       01  SEED                 PIC 9(5) VALUE 7.
       PROCEDURE DIVISION.
           OPEN OUTPUT DATA-FILE CSV-FILE.
           MOVE SPACES TO CSV-LINE.
           MOVE 1 TO P.
           STRING "ACCT-ID,ACCT-NAME,BALANCE,CREDIT-LIMIT,TXN-COUNT,"
                  "POINTS,RATE,ADJUST,REGION,ITEM-COUNT"
                  DELIMITED BY SIZE INTO CSV-LINE WITH POINTER P.
           PERFORM VARYING I FROM 1 BY 1 UNTIL I > 5
               STRING ",ITEM-CODE_" I(2:1) ",ITEM-QTY_" I(2:1)
                   DELIMITED BY SIZE INTO CSV-LINE WITH POINTER P
           END-PERFORM.
           WRITE CSV-LINE.
           PERFORM VARYING N FROM 1 BY 1 UNTIL N > 40
               PERFORM FILL-RECORD
               WRITE ACCOUNT-REC
               PERFORM WRITE-CSV
           END-PERFORM.
           CLOSE DATA-FILE CSV-FILE.
           STOP RUN.
       FILL-RECORD.
           MOVE SPACES TO ACCOUNT-REC.
           COMPUTE ACCT-ID = N * 1013.
           MOVE SPACES TO ACCT-NAME.
           STRING "HOLDER " N DELIMITED BY SIZE INTO ACCT-NAME.
           IF N = 3 MOVE "O'NEIL, ""X""" TO ACCT-NAME END-IF.
           COMPUTE BALANCE = (N - 20) * 12345.67 + N / 100.
           IF N = 5 MOVE 0 TO BALANCE END-IF.
           IF N = 6 MOVE -0.01 TO BALANCE END-IF.
           COMPUTE CREDIT-LIMIT = N * 250.25.
           COMPUTE TXN-COUNT = (N - 21) * 457.
           COMPUTE POINTS = (N - 17) * 12345677.
           COMPUTE RATE = (N - 20) / 21.
           COMPUTE ADJUST = (N - 25) * 1999.
           MOVE "N" TO REGION.
           IF N > 20 MOVE "SOUTH" TO REGION END-IF.
           COMPUTE ITEM-COUNT = FUNCTION MOD(N, 6).
           PERFORM VARYING I FROM 1 BY 1 UNTIL I > ITEM-COUNT
               MOVE "X" TO ITEM-CODE(I)
               MOVE I(2:1) TO ITEM-CODE(I)(2:1)
               COMPUTE ITEM-QTY(I) = (N - 20) * I
           END-PERFORM.
       WRITE-CSV.
           MOVE SPACES TO CSV-LINE.
           MOVE 1 TO P.
           MOVE ACCT-ID TO E-INT.
           STRING FUNCTION TRIM(E-INT) "," DELIMITED BY SIZE
               INTO CSV-LINE WITH POINTER P.
           IF N = 3
               STRING """O'NEIL, """"X""""""," DELIMITED BY SIZE
                   INTO CSV-LINE WITH POINTER P
           ELSE
               STRING FUNCTION TRIM(ACCT-NAME TRAILING) ","
                   DELIMITED BY SIZE INTO CSV-LINE WITH POINTER P
           END-IF.
           MOVE BALANCE TO E-MONEY.
           STRING FUNCTION TRIM(E-MONEY) "," DELIMITED BY SIZE
               INTO CSV-LINE WITH POINTER P.
           MOVE CREDIT-LIMIT TO E-MONEY.
           STRING FUNCTION TRIM(E-MONEY) "," DELIMITED BY SIZE
               INTO CSV-LINE WITH POINTER P.
           MOVE TXN-COUNT TO E-INT.
           STRING FUNCTION TRIM(E-INT) "," DELIMITED BY SIZE
               INTO CSV-LINE WITH POINTER P.
           MOVE POINTS TO E-INT.
           STRING FUNCTION TRIM(E-INT) "," DELIMITED BY SIZE
               INTO CSV-LINE WITH POINTER P.
           MOVE RATE TO E-RATE.
           STRING FUNCTION TRIM(E-RATE) "," DELIMITED BY SIZE
               INTO CSV-LINE WITH POINTER P.
           MOVE ADJUST TO E-INT.
           STRING FUNCTION TRIM(E-INT) "," DELIMITED BY SIZE
               INTO CSV-LINE WITH POINTER P.
           STRING FUNCTION TRIM(REGION TRAILING) "," DELIMITED BY SIZE
               INTO CSV-LINE WITH POINTER P.
           MOVE ITEM-COUNT TO E-INT.
           STRING FUNCTION TRIM(E-INT) DELIMITED BY SIZE
               INTO CSV-LINE WITH POINTER P.
           PERFORM VARYING I FROM 1 BY 1 UNTIL I > 5
               IF I > ITEM-COUNT
                   STRING ",," DELIMITED BY SIZE
                       INTO CSV-LINE WITH POINTER P
               ELSE
                   MOVE ITEM-QTY(I) TO E-INT
                   STRING "," FUNCTION TRIM(ITEM-CODE(I) TRAILING) ","
                       FUNCTION TRIM(E-INT) DELIMITED BY SIZE
                       INTO CSV-LINE WITH POINTER P
               END-IF
           END-PERFORM.
           WRITE CSV-LINE.
