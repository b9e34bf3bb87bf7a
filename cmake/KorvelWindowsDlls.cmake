# Install-time part of KorvelWindowsDeploy: copies into the installed folder every DLL that the
# files in KORVEL_DLL_ROOTS load, directly or through one another, from the folders in
# KORVEL_DLL_DIRECTORIES. Read with mingw-w64's objdump; Windows compares DLL names without
# case, so the names are matched that way here too (CMake's own resolver lowercases them, and
# then finds nothing on a Linux file system). A DLL that none of the folders holds is the
# system's own.
set(korvel_available "")
foreach(folder ${KORVEL_DLL_DIRECTORIES})
  file(GLOB dlls "${folder}/*.dll")
  list(APPEND korvel_available ${dlls})
endforeach()

set(korvel_pending ${KORVEL_DLL_ROOTS})
set(korvel_found "")
while(korvel_pending)
  list(POP_FRONT korvel_pending file)
  execute_process(COMMAND "${KORVEL_OBJDUMP}" -p "${file}" OUTPUT_VARIABLE headers
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objdump cannot read ${file}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" names "${headers}")
  foreach(entry ${names})
    string(REGEX REPLACE "^DLL Name: " "" name "${entry}")
    string(TOLOWER "${name}" name)
    foreach(candidate ${korvel_available})
      get_filename_component(candidate_name "${candidate}" NAME)
      string(TOLOWER "${candidate_name}" candidate_name)
      list(FIND korvel_found "${candidate}" known)
      if(candidate_name STREQUAL name AND known EQUAL -1)
        list(APPEND korvel_found "${candidate}")
        list(APPEND korvel_pending "${candidate}")
      endif()
    endforeach()
  endforeach()
endwhile()
file(INSTALL ${korvel_found} DESTINATION "${CMAKE_INSTALL_PREFIX}")
if(CMAKE_INSTALL_DO_STRIP)
  foreach(dll ${korvel_found})
    get_filename_component(name "${dll}" NAME)
    execute_process(COMMAND "${KORVEL_STRIP}" --strip-unneeded "${CMAKE_INSTALL_PREFIX}/${name}"
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "strip failed on ${name}")
    endif()
  endforeach()
endif()
