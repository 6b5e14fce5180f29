      * SPDX-License-Identifier: Apache-2.0
      * A record of floating-point fields as GnuCOBOL writes them: COMP-1 and COMP-2
      * in the machine's IEEE forms.
       01  FLOAT-REC.
           05  F-NAME          PIC X(4).
           05  F-SINGLE        COMP-1.
           05  F-DOUBLE        COMP-2.
