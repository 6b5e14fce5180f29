      * SPDX-License-Identifier: Apache-2.0
      * An export record: its type, then a data area that each type
      * lays out its own way.
       01  EXPORT-REC.
           05  EXP-TYPE             PIC X(2).
               88  EXP-IS-CUSTOMER  VALUE 'CU'.
           05  EXP-DATA             PIC X(40).
           05  EXP-CUSTOMER-DATA REDEFINES EXP-DATA.
               10  CUST-ID          PIC 9(6).
               10  CUST-NAME        PIC X(20).
               10  CUST-BALANCE     PIC S9(7)V99 COMP-3.
               10  FILLER           PIC X(9).
           05  EXP-ORDER-DATA REDEFINES EXP-DATA.
               10  ORD-ID           PIC 9(8).
               10  ORD-CUST-ID      PIC 9(6).
               10  ORD-QTY          PIC S9(4) COMP.
               10  ORD-AMOUNT       PIC S9(7)V99 COMP-3.
               10  ORD-STATUS       PIC X(1).
               10  FILLER           PIC X(18).
           05  EXP-NOTE-DATA REDEFINES EXP-DATA.
               10  NOTE-TEXT        PIC X(40).
