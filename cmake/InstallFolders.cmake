# Run by `cmake --install` before anything is installed: notes the folders
# below the prefix's share/ that exist already (once per install root, until
# cmake/Uninstall.cmake has run), so that the removal takes away only the
# empty folders the install made. PARLORA_BUILD_DIR is set by the caller.
set(share "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share")
string(MD5 key "${share}")
set(record "${PARLORA_BUILD_DIR}/install-folders-${key}.txt")
# A package's staging (CPack) is removed by the package manager, not by this.
string(FIND "${share}" "/_CPack_Packages/" staging)
if(staging EQUAL -1 AND NOT EXISTS "${record}")
  set(folders "${share}")
  if(IS_DIRECTORY "${share}")
    file(GLOB_RECURSE below LIST_DIRECTORIES true "${share}/*")
    foreach(path IN LISTS below)
      if(IS_DIRECTORY "${path}")
        list(APPEND folders "${path}")
      endif()
    endforeach()
  endif()
  list(JOIN folders "\n" text)
  file(WRITE "${record}" "${text}\n")
endif()
