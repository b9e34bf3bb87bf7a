# The installed folder of a cross build for Windows, laid out as windeployqt lays it out (no
# windeployqt runs on a Linux build machine): run_korvel_gui.exe and VERSION, the DLLs it loads
# (Qt, libcurl, the mingw-w64 runtime) beside it, the platform and style plug-ins in platforms/
# and styles/, and Qt's Swedish texts in translations/. Qt finds all of them there because its
# core DLL lies beside the executable.

# Where the DLLs come from: the cross-built Qt's and libcurl's bin/, the compiler's runtime.
get_target_property(korvel_qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(korvel_qt_bin "${korvel_qt_core_dll}" DIRECTORY)
get_filename_component(korvel_qt_prefix "${korvel_qt_bin}" DIRECTORY)
get_target_property(korvel_curl_dll CURL::libcurl IMPORTED_LOCATION_RELEASE)
get_filename_component(korvel_curl_bin "${korvel_curl_dll}" DIRECTORY)
execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=libstdc++-6.dll
  OUTPUT_VARIABLE korvel_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(korvel_compiler_runtime "${korvel_libstdcxx}" DIRECTORY)
execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=libwinpthread-1.dll
  OUTPUT_VARIABLE korvel_winpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(korvel_winpthread_dir "${korvel_winpthread}" DIRECTORY)

set(KORVEL_WINDOWS_PLUGINS platforms/qwindows.dll styles/qwindowsvistastyle.dll)
foreach(plugin ${KORVEL_WINDOWS_PLUGINS})
  get_filename_component(folder "${plugin}" DIRECTORY)
  install(FILES "${korvel_qt_prefix}/plugins/${plugin}" DESTINATION "${folder}")
endforeach()
install(DIRECTORY "${korvel_qt_prefix}/translations/" DESTINATION translations
  FILES_MATCHING PATTERN "*_sv.qm")

# What the executable and the plug-ins load; the system's own DLLs stay out.
list(TRANSFORM KORVEL_WINDOWS_PLUGINS PREPEND "${korvel_qt_prefix}/plugins/"
  OUTPUT_VARIABLE korvel_plugin_files)
install(CODE "
  set(KORVEL_OBJDUMP \"${CMAKE_OBJDUMP}\")
  set(KORVEL_STRIP \"${CMAKE_STRIP}\")
  set(KORVEL_DLL_ROOTS \"$<TARGET_FILE:run_korvel_gui>;${korvel_plugin_files}\")
  set(KORVEL_DLL_DIRECTORIES
    \"${korvel_qt_bin};${korvel_curl_bin};${korvel_compiler_runtime};${korvel_winpthread_dir}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/KorvelWindowsDlls.cmake\")
")
