      * SPDX-License-Identifier: Apache-2.0
      * Writes FLOATS.DAT, a record sequential file of the records of
      * floats.cpy: COMP-1 and COMP-2 values moved from literals that
      * binary floating point holds exactly, then a record of LOW-VALUES
      * and one of SPACES, which hold no number.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. floats.

       ENVIRONMENT DIVISION.
       INPUT-OUTPUT SECTION.
       FILE-CONTROL.
           SELECT FLOAT-FILE ASSIGN TO "FLOATS.DAT"
               ORGANIZATION IS RECORD SEQUENTIAL.

       DATA DIVISION.
       FILE SECTION.
       FD FLOAT-FILE.
       COPY "floats.cpy".

       PROCEDURE DIVISION.
       MAIN.
           OPEN OUTPUT FLOAT-FILE
           MOVE "ONE" TO F-NAME
           MOVE 1 TO F-SINGLE
           MOVE 1 TO F-DOUBLE
           WRITE FLOAT-REC
           MOVE "FRAC" TO F-NAME
           MOVE -2.5 TO F-SINGLE
           MOVE 0.0625 TO F-DOUBLE
           WRITE FLOAT-REC
           MOVE "BIG" TO F-NAME
           MOVE 1048576 TO F-SINGLE
           MOVE 123456.75 TO F-DOUBLE
           WRITE FLOAT-REC
           MOVE "NEG" TO F-NAME
           MOVE 0.375 TO F-SINGLE
           MOVE -98765.4375 TO F-DOUBLE
           WRITE FLOAT-REC
           MOVE "HUGE" TO F-NAME
           MOVE 1099511627776 TO F-SINGLE
           MOVE 1152921504606846976 TO F-DOUBLE
           WRITE FLOAT-REC
           MOVE LOW-VALUES TO FLOAT-REC
           WRITE FLOAT-REC
           MOVE SPACES TO FLOAT-REC
           WRITE FLOAT-REC
           CLOSE FLOAT-FILE
           STOP RUN.
