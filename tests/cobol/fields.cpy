      * SPDX-License-Identifier: Apache-2.0
      * An account record: text, zoned, packed, binary and a table whose
      * count is in the record.
       01  ACCOUNT-REC.
           05  ACCT-ID          PIC 9(6).
           05  ACCT-NAME        PIC X(20).
           05  BALANCE          PIC S9(7)V99 COMP-3.
           05  CREDIT-LIMIT     PIC 9(5)V99 COMP-3.
           05  TXN-COUNT        PIC S9(4) COMP.
           05  POINTS           PIC S9(9) COMP-5.
           05  RATE             PIC S9V9(4).
           05  ADJUST           PIC S9(5) SIGN LEADING SEPARATE.
           05  REGION           PIC X(4).
           05  ITEM-COUNT       PIC 9(2).
           05  ITEMS OCCURS 0 TO 5 TIMES DEPENDING ON ITEM-COUNT.
               10  ITEM-CODE    PIC X(3).
               10  ITEM-QTY     PIC S9(3) COMP-3.
