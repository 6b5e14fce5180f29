      * SPDX-License-Identifier: Apache-2.0
       IDENTIFICATION DIVISION.
       PROGRAM-ID. SYNCREC.
       ENVIRONMENT DIVISION.
       INPUT-OUTPUT SECTION.
       FILE-CONTROL.
           SELECT DATA-FILE ASSIGN TO "SYNC.DAT"
               ORGANIZATION IS SEQUENTIAL.
           SELECT CSV-FILE ASSIGN TO "SYNC.CSV"
               ORGANIZATION IS LINE SEQUENTIAL.
       DATA DIVISION.
       FILE SECTION.
       FD  DATA-FILE.
       COPY "sync.cpy".
       FD  CSV-FILE.
       01  CSV-LINE             PIC X(400).
       WORKING-STORAGE SECTION.
       01  I                    PIC 9(2).
       01  N                    PIC 9(3).
       01  P                    PIC 9(3).
       01  IX-VALUE             PIC S9(9).
       01  E-INT                PIC -(18)9.
       01  E-MONEY              PIC -(7)9.99.
       PROCEDURE DIVISION.
           OPEN OUTPUT DATA-FILE CSV-FILE.
           DISPLAY "LENGTH " LENGTH OF SYNC-REC.
           MOVE SPACES TO CSV-LINE.
           MOVE 1 TO P.
           STRING "REC-TAG,HALF-1,REC-CODE,FULL-1,REC-FLAG,DOUBLE-1,"
                  "REC-MARK,NATIVE-1,REC-ODD,SUB-HALF,SUB-TEXT,IDX-1,"
                  "REC-PAD"
                  DELIMITED BY SIZE INTO CSV-LINE WITH POINTER P.
           PERFORM VARYING I FROM 1 BY 1 UNTIL I > 3
               STRING ",TAB-TEXT_" I(2:1) ",TAB-FULL_" I(2:1)
                   DELIMITED BY SIZE INTO CSV-LINE WITH POINTER P
           END-PERFORM.
           STRING ",SMALL-1,REC-END"
               DELIMITED BY SIZE INTO CSV-LINE WITH POINTER P.
           WRITE CSV-LINE.
           PERFORM VARYING N FROM 1 BY 1 UNTIL N > 12
               PERFORM FILL-RECORD
               WRITE SYNC-REC
               PERFORM WRITE-CSV
           END-PERFORM.
           CLOSE DATA-FILE CSV-FILE.
           STOP RUN.
       FILL-RECORD.
      * The slack bytes hold what they will: '*' here, which no value
      * may take in.
           MOVE ALL "*" TO SYNC-REC.
           MOVE "T" TO REC-TAG.
           COMPUTE HALF-1 = (N - 6) * 1311.
           MOVE "COD" TO REC-CODE.
           COMPUTE FULL-1 = (N - 7) * 123456789.
           MOVE "F" TO REC-FLAG.
           COMPUTE DOUBLE-1 = (N - 5) * 98765432101234567.
           MOVE "M" TO REC-MARK.
           COMPUTE NATIVE-1 = (7 - N) * 87654321.
           MOVE "ODD" TO REC-ODD.
           COMPUTE SUB-HALF = N * 777.
           MOVE "S" TO SUB-TEXT.
           COMPUTE IX-VALUE = N * 13 - 40.
           SET IDX-1 TO IX-VALUE.
           MOVE "PADS" TO REC-PAD.
           PERFORM VARYING I FROM 1 BY 1 UNTIL I > 3
               MOVE "TB" TO TAB-TEXT(I)
               MOVE I(2:1) TO TAB-TEXT(I)(3:1)
               COMPUTE TAB-FULL(I) = (N - 6) * 12345.67 + I
           END-PERFORM.
           COMPUTE SMALL-1 = N * 8 - 50.
           MOVE "EN" TO REC-END.
       WRITE-CSV.
           MOVE SPACES TO CSV-LINE.
           MOVE 1 TO P.
           STRING REC-TAG "," DELIMITED BY SIZE
               INTO CSV-LINE WITH POINTER P.
           MOVE HALF-1 TO E-INT PERFORM PUT-INT.
           STRING REC-CODE "," DELIMITED BY SIZE
               INTO CSV-LINE WITH POINTER P.
           MOVE FULL-1 TO E-INT PERFORM PUT-INT.
           STRING REC-FLAG "," DELIMITED BY SIZE
               INTO CSV-LINE WITH POINTER P.
           MOVE DOUBLE-1 TO E-INT PERFORM PUT-INT.
           STRING REC-MARK "," DELIMITED BY SIZE
               INTO CSV-LINE WITH POINTER P.
           MOVE NATIVE-1 TO E-INT PERFORM PUT-INT.
           STRING REC-ODD "," DELIMITED BY SIZE
               INTO CSV-LINE WITH POINTER P.
           MOVE SUB-HALF TO E-INT PERFORM PUT-INT.
           STRING SUB-TEXT "," DELIMITED BY SIZE
               INTO CSV-LINE WITH POINTER P.
           SET IX-VALUE TO IDX-1.
           MOVE IX-VALUE TO E-INT PERFORM PUT-INT.
           STRING REC-PAD DELIMITED BY SIZE
               INTO CSV-LINE WITH POINTER P.
           PERFORM VARYING I FROM 1 BY 1 UNTIL I > 3
               STRING "," TAB-TEXT(I) "," DELIMITED BY SIZE
                   INTO CSV-LINE WITH POINTER P
               MOVE TAB-FULL(I) TO E-MONEY
               STRING FUNCTION TRIM(E-MONEY) DELIMITED BY SIZE
                   INTO CSV-LINE WITH POINTER P
           END-PERFORM.
           STRING "," DELIMITED BY SIZE
               INTO CSV-LINE WITH POINTER P.
           MOVE SMALL-1 TO E-INT PERFORM PUT-INT.
           STRING REC-END DELIMITED BY SIZE
               INTO CSV-LINE WITH POINTER P.
           WRITE CSV-LINE.
       PUT-INT.
           STRING FUNCTION TRIM(E-INT) "," DELIMITED BY SIZE
               INTO CSV-LINE WITH POINTER P.
