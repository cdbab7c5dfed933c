# Build helpers shared by every subsystem folder.

add_library(mizar_warnings INTERFACE)
target_compile_options(mizar_warnings INTERFACE -Wall -Wextra)

# The target name of a folder: "audio/engine" -> mizar_audio_engine.
function(mizar_target_name out folder)
  string(REPLACE "/" "_" name "${folder}")
  set(${out} "mizar_${name}" PARENT_SCOPE)
endfunction()

# mizar_library([DEPS targets...] [PRIVATE_DEPS targets...])
# One static library from the calling folder: sources src/*.cpp (recursively), public headers include/.
function(mizar_library)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  mizar_target_name(target "${folder}")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                         PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE mizar_warnings ${ARG_PRIVATE_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  set(MIZAR_LAST_TARGET ${target} PARENT_SCOPE)
endfunction()

# mizar_test(NAME name [SOURCES files...] DEPS targets...)
# One GoogleTest executable; sources default to every *.cpp of the calling folder.
function(mizar_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY MIZAR_TEST_TARGETS ${ARG_NAME})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} mizar_testsupport GTest::gmock GTest::gtest_main mizar_warnings)
  # Tests named *OnTime* measure real lateness: they run alone, so a loaded machine running
  # the other tests beside them cannot make them late.
  gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    TEST_FILTER "-*OnTime*"
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    TEST_PREFIX "${ARG_NAME}.")
  gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    TEST_FILTER "*OnTime*"
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" RUN_SERIAL TRUE
    TEST_PREFIX "${ARG_NAME}.")
endfunction()

# mizar_module(NAME file-stem SOURCES ... [DEPS ...] [DEST subfolder])
# A loadable module (.so) staged into the program folder.
function(mizar_module)
  cmake_parse_arguments(ARG "" "NAME;TARGET;DEST" "SOURCES;DEPS" ${ARGN})
  add_library(${ARG_TARGET} MODULE ${ARG_SOURCES})
  set_target_properties(${ARG_TARGET} PROPERTIES PREFIX "" OUTPUT_NAME "${ARG_NAME}"
    LIBRARY_OUTPUT_DIRECTORY "${MIZAR_STAGE_DIR}/${ARG_DEST}")
  target_link_libraries(${ARG_TARGET} PRIVATE ${ARG_DEPS} mizar_warnings)
endfunction()
