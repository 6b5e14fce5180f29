# SPDX-License-Identifier: Apache-2.0
# Run by CPack once the package's files are staged and before the package is made: Debian wants
# the manual page gzip-compressed and a copyright file and changelog under usr/share/doc, which
# `cmake --install` has no use for, so only the package gets them.
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/debloker.1")
list(FILTER pages INCLUDE REGEX "/man1/debloker\\.1$")
foreach(page IN LISTS pages)
  # -n keeps the name and time out of the archive, so the same build gives the same package.
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${page}")
  endif()
endforeach()

file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/debloker")
foreach(program IN LISTS programs)
  get_filename_component(usr "${program}" DIRECTORY)
  get_filename_component(usr "${usr}" DIRECTORY)
  set(doc "${usr}/share/doc/debloker")
  file(MAKE_DIRECTORY "${doc}")
  file(COPY "${CPACK_DEBLOKER_PACKAGING_DIR}/copyright" DESTINATION "${doc}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(COPY "${CPACK_DEBLOKER_PACKAGING_DIR}/changelog" DESTINATION "${doc}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  execute_process(COMMAND gzip -9nf "${doc}/changelog" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${doc}/changelog")
  endif()
endforeach()
