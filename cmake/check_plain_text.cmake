# cmake -DSOURCE_DIR=<src> -P check_plain_text.cmake
# Fails on a way of showing text that leaves Qt's rich-text default in place: a message box or
# input dialog of Qt's convenience functions (automatic text format, links open), or a tooltip
# set from a text that is not made plain. ui/plain_text.h and plain_tooltip are the one way.
cmake_policy(SET CMP0007 NEW)
set(failures "")
file(GLOB_RECURSE sources "${SOURCE_DIR}/core/*.cpp" "${SOURCE_DIR}/ui/*.cpp")
foreach(source ${sources})
  file(STRINGS "${source}" lines REGEX "QMessageBox::(warning|information|critical|question|about)\\(|QInputDialog::get|setToolTip\\(")
  foreach(line ${lines})
    if(line MATCHES "QMessageBox::|QInputDialog::"
       OR NOT line MATCHES "setToolTip\\((plain_tooltip\\(|QString\\(\\)\\)|\\{\\}\\)|u\")")
      list(APPEND failures "${source}: ${line}")
    endif()
  endforeach()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "text shown with Qt's rich-text default (use ui/plain_text.h or plain_tooltip):\n${text}")
endif()
