# Writes OUT: one initializer per registration row of the .cpp files in
# HANDLERS, {<id enum>, "<file stem>", "<handler>"}, for the hall's listing of
# its command table. The compiler turns the enum names into ids.
#   cmake -DHANDLERS=<folder> -DOUT=<file> -P command_names.cmake
file(GLOB files "${HANDLERS}/*.cpp")
list(SORT files)
set(ws "[ \t\r\n]*")
set(name "[A-Za-z_][A-Za-z_0-9]*")
set(row "r${ws}\\.${ws}Add[A-Za-z]*${ws}\\(${ws}(${name}::${name})${ws},${ws}&?(${name}(::${name})*)")
set(out "// Generated from ${HANDLERS} by command_names.cmake.\n")
foreach(f ${files})
  get_filename_component(topic "${f}" NAME_WE)
  file(READ "${f}" text)
  string(REGEX MATCHALL "${row}" found "${text}")
  foreach(one ${found})
    string(REGEX REPLACE "${row}" "\\1" id "${one}")
    string(REGEX REPLACE "${row}" "\\2" handler "${one}")
    string(APPEND out "{${id}, \"${topic}\", \"${handler}\"},\n")
  endforeach()
endforeach()
# Unchanged output keeps its time stamp, so nothing is rebuilt for it.
file(WRITE "${OUT}.new" "${out}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUT}.new" "${OUT}")
file(REMOVE "${OUT}.new")
