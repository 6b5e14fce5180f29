      * SPDX-License-Identifier: Apache-2.0
      * THE KEY OF A RECORD, ITS NAMES LED BY :P:.
           05  :P:-ID               PIC 9(6).
           05  :P:-NAME             PIC X(12).
           COPY AMOUNTS.
