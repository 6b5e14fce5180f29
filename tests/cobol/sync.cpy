      * SPDX-License-Identifier: Apache-2.0
      * Synchronized binary items at offsets off their boundaries: the
      * slack bytes before each lie where the mainframe compiler's rules
      * put them (GnuCOBOL's layout with -fbinary-size=2-4-8).
       01  SYNC-REC.
           05  REC-TAG           PIC X.
           05  HALF-1            PIC S9(4) COMP SYNC.
           05  REC-CODE          PIC X(3).
           05  FULL-1            PIC S9(9) COMP SYNC.
           05  REC-FLAG          PIC X.
           05  DOUBLE-1          PIC S9(18) BINARY SYNCHRONIZED.
           05  REC-MARK          PIC X.
           05  NATIVE-1          PIC S9(9) COMP-5 SYNC LEFT.
           05  REC-ODD           PIC X(3).
           05  SUB-GROUP.
               10  SUB-HALF      PIC 9(4) COMP SYNC RIGHT.
               10  SUB-TEXT      PIC X.
           05  IDX-1             USAGE INDEX SYNC.
           05  REC-PAD           PIC X(4).
           05  TAB OCCURS 3 TIMES.
               10  TAB-TEXT      PIC X(3).
               10  TAB-FULL      PIC S9(7)V99 COMP SYNC.
           05  SMALL-1           PIC S9(2) COMP SYNC.
           05  REC-END           PIC X(2).
