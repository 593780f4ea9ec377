# Writes the resource list QRC naming every file below ROOT at its path relative to ROOT, so
# ROOT/enu.qm is ":/enu.qm" and ROOT/images/x.png ":/images/x.png".
#   cmake -DROOT=<folder> -DQRC=<file> -P make_qrc.cmake
get_filename_component(qrc_folder ${QRC} DIRECTORY)
file(RELATIVE_PATH prefix ${qrc_folder} ${ROOT})
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${ROOT} ${ROOT}/*)
list(SORT files)
set(text "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n")
foreach(f IN LISTS files)
    string(APPEND text "    <file alias=\"${f}\">${prefix}/${f}</file>\n")
endforeach()
string(APPEND text "</qresource>\n</RCC>\n")
file(WRITE ${QRC} "${text}")
