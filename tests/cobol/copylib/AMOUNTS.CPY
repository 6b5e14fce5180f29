      * SPDX-License-Identifier: Apache-2.0
           05  :P:-TOTAL            PIC S9(7)V99 COMP-3.
           05  :P:-COUNT            PIC S9(4) COMP.
