# Build step: turns the unpacked python3-qdarkstyle files into the program's
# style resource. The 3.1 style sheet names its images ":/qss_icons/dark/rc/...";
# the program serves them under ":/qss_icons/rc/", so the paths are rewritten.
#
# Inputs:  QDARKSTYLE_DIR (the package's qdarkstyle folder), OUT_DIR.
# Outputs: OUT_DIR/darkstyle.qss (rewritten sheet), OUT_DIR/darkstyle.qrc.

if(NOT EXISTS "${QDARKSTYLE_DIR}/dark/darkstyle.qss")
  message(FATAL_ERROR "QDarkStyleSheet not found in ${QDARKSTYLE_DIR}; run scripts/deps.sh")
endif()

file(READ "${QDARKSTYLE_DIR}/dark/darkstyle.qss" sheet)
string(REPLACE ":/qss_icons/dark/rc/" ":/qss_icons/rc/" sheet "${sheet}")
file(WRITE "${OUT_DIR}/darkstyle.qss.tmp" "${sheet}")
file(COPY_FILE "${OUT_DIR}/darkstyle.qss.tmp" "${OUT_DIR}/darkstyle.qss" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT_DIR}/darkstyle.qss.tmp")

file(GLOB images RELATIVE "${QDARKSTYLE_DIR}/dark/rc" "${QDARKSTYLE_DIR}/dark/rc/*.png")
list(SORT images)
set(qrc "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/qss_icons\">\n")
foreach(image ${images})
  string(APPEND qrc "  <file alias=\"rc/${image}\">${QDARKSTYLE_DIR}/dark/rc/${image}</file>\n")
endforeach()
string(APPEND qrc "</qresource>\n<qresource prefix=\"/qdarkstyle\">\n")
string(APPEND qrc "  <file alias=\"style.qss\">${OUT_DIR}/darkstyle.qss</file>\n")
string(APPEND qrc "</qresource>\n</RCC>\n")
file(WRITE "${OUT_DIR}/darkstyle.qrc.tmp" "${qrc}")
file(COPY_FILE "${OUT_DIR}/darkstyle.qrc.tmp" "${OUT_DIR}/darkstyle.qrc" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT_DIR}/darkstyle.qrc.tmp")
