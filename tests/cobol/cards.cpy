      * SPDX-License-Identifier: Apache-2.0
      ******************************************************************************
      * Licensed under the terms given in the file LICENSE that comes with these sources.
      ******************************************************************************
******* A card record: the sequence area holds text and stars.
       01  CARD-REC.
12345      05  CARD-ID          PIC 9(5).
CARDS1     05  CARD-NAME        PIC X(12).
CARDS2     05  CARD-AMOUNT      PIC S9(5)V99 COMP-3.                    CARDS002
CARDS3     05  CARD-QTY         PIC S9(4) COMP.
CARDS4     05  CARD-CODE        PIC X(3).
       66  CARD-KEY RENAMES CARD-ID THRU CARD-NAME.
