      * SPDX-License-Identifier: Apache-2.0
      * A batch: a header, its details and a trailer, each a record of
      * its own length.
       01  BATCH-HEADER.
           05  BH-TYPE              PIC X.
           05  BH-BATCH-NO          PIC 9(6).
           05  BH-DATE              PIC 9(8).
       01  BATCH-DETAIL.
           05  BD-TYPE              PIC X.
           05  BD-ITEM              PIC X(12).
           05  BD-QTY               PIC S9(5) COMP-3.
           05  BD-PRICE             PIC S9(5)V99 COMP-3.
           05  BD-NOTE              PIC X(10).
       01  BATCH-TRAILER.
           05  BT-TYPE              PIC X.
           05  BT-COUNT             PIC 9(5).
           05  BT-TOTAL             PIC S9(9)V99 COMP-3.
