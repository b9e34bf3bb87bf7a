# cmake -DSOURCE_DIR=<src> -P check_includes.cmake
# Fails when a source of a layer includes a header of a layer above it: api/ includes no Qt,
# core/ nor ui/; core/ includes no widgets, charts nor ui/.
set(api_forbidden "#include [<\"](Q|Qt)|#include \"(core|ui)/")
set(core_forbidden "#include <(QtWidgets|QtCharts|QApplication|QWidget|QMainWindow|QDialog|QMessageBox|QAbstractItemView|QTreeView|QHeaderView|QStyle|QSystemTrayIcon|QLabel|QLineEdit|QMenu|QToolTip|QChart)|#include \"ui/")
set(failures "")
foreach(layer api core)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${layer}/*.cpp" "${SOURCE_DIR}/${layer}/*.h")
  foreach(source ${sources})
    file(STRINGS "${source}" lines REGEX "${${layer}_forbidden}")
    foreach(line ${lines})
      list(APPEND failures "${source}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "a layer includes from a layer above it:\n${text}")
endif()
