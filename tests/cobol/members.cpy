      * SPDX-License-Identifier: Apache-2.0
      * ORDER RECORD: ITS KEY AND AMOUNTS COME FROM THE COPY LIBRARY,
      * THEIR NAMES PREFIXED BY THE REPLACING OF :P:.
       01  ORD-REC.
           COPY custkey REPLACING ==:P:== BY ==ORD==.
           REPLACE ==:Q:== BY ==9(4)==.
           05  ORD-QTY              PIC :Q:.
           REPLACE OFF.
