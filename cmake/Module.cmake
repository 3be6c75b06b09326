# corvale_module(NAME name [DEPS targets...])
# Builds every *.cc in the calling folder into the static library
# corvale_<name>; a folder with headers only becomes an INTERFACE library.
function(corvale_module NAME)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(_srcs)
    add_library(corvale_${NAME} STATIC ${_srcs})
    target_link_libraries(corvale_${NAME} PUBLIC ${M_DEPS})
  else()
    add_library(corvale_${NAME} INTERFACE)
    target_link_libraries(corvale_${NAME} INTERFACE ${M_DEPS})
  endif()
endfunction()

# corvale_module_tests(NAME name LIBS targets... [UNPRIVILEGED cases...])
# One test executable test_<name> from every *_test.cc in the calling folder;
# UNPRIVILEGED as in corvale_add_test.
function(corvale_module_tests NAME)
  cmake_parse_arguments(T "" "" "LIBS;UNPRIVILEGED" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  if(NOT _srcs)
    return()
  endif()
  corvale_add_test(NAME test_${NAME} SOURCES ${_srcs} LIBS ${T_LIBS}
                   UNPRIVILEGED ${T_UNPRIVILEGED})
endfunction()
