      * SPDX-License-Identifier: Apache-2.0
      * ORDERS: one order a record, 65 bytes, in EBCDIC (code page 037).
      * The sample samples/orders.dat is written by make-samples.sh.
       01  ORDER-RECORD.
           05  ORDER-NO            PIC 9(6).
           05  CUSTOMER            PIC X(20).
      *    YYYYMMDD
           05  ORDER-DATE          PIC 9(8).
           05  AMOUNT              PIC S9(7)V99 COMP-3.
      *    Returns are negative.
           05  QTY                 PIC S9(4) COMP.
           05  DISCOUNT            PIC SV99.
           05  ITEMS               OCCURS 3 TIMES.
               10  SKU             PIC X(6).
           05  FILLER              PIC X(4).
