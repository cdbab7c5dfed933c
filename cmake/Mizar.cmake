# Build helpers shared by every subsystem folder.

add_library(mizar_warnings INTERFACE)
target_compile_options(mizar_warnings INTERFACE -Wall -Wextra)

# Folders of the checkout and the build named in compile definitions: the absolute paths go into
# one small library, the definitions name the part below the root (see checkout_paths.h), so that
# a clone in another folder compiles the target to the same objects and hits the compiler cache.
add_library(mizar_checkout_paths STATIC ${PROJECT_SOURCE_DIR}/tests/support/checkout_paths.cpp)
target_include_directories(mizar_checkout_paths PUBLIC ${PROJECT_SOURCE_DIR}/tests/support/include)
target_compile_definitions(mizar_checkout_paths PRIVATE MIZAR_CHECKOUT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  MIZAR_CHECKOUT_BUILD_DIR="${PROJECT_BINARY_DIR}")
target_link_libraries(mizar_checkout_paths PRIVATE mizar_warnings)

# mizar_path_definitions(target NAME=path ...): NAME expands to the path as a `const char*`; a path
# outside the checkout and the build stays a plain string literal.
function(mizar_path_definitions target)
  foreach(def IN LISTS ARGN)
    string(FIND "${def}" "=" eq)
    if(eq LESS 1)
      message(FATAL_ERROR "mizar_path_definitions: ${def} is not NAME=path")
    endif()
    string(SUBSTRING "${def}" 0 ${eq} name)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING "${def}" ${from} -1 path)
    # The build folder lies inside the checkout: it is looked for first.
    set(call "")
    foreach(pair "BuildPath;${PROJECT_BINARY_DIR}" "SourcePath;${PROJECT_SOURCE_DIR}")
      list(GET pair 0 fn)
      list(GET pair 1 root)
      string(LENGTH "${root}/" n)
      string(SUBSTRING "${path}/" 0 ${n} head)
      if(NOT call AND head STREQUAL "${root}/")
        string(LENGTH "${path}" len)
        if(len GREATER n)
          string(SUBSTRING "${path}" ${n} -1 below)
        else()
          set(below "")
        endif()
        set(call "::mizar::test::${fn}(\"${below}\")")
      endif()
    endforeach()
    # A generator expression ($<TARGET_FILE:x>) names a file the build makes, under the build folder.
    string(SUBSTRING "${path}" 0 2 lead)
    if(NOT call AND lead STREQUAL "$<")
      set(call "::mizar::test::BuildPath(\"$<PATH:RELATIVE_PATH,${path},${PROJECT_BINARY_DIR}>\")")
    endif()
    if(call)
      target_compile_definitions(${target} PRIVATE "${name}=${call}")
    else()
      target_compile_definitions(${target} PRIVATE "${name}=\"${path}\"")
    endif()
  endforeach()
  target_link_libraries(${target} PRIVATE mizar_checkout_paths)
endfunction()

# mizar_include_definition(target NAME file): NAME is the file's name alone and its folder is added
# to the include path, for `#include NAME` of a file the build generates.
function(mizar_include_definition target name file)
  get_filename_component(dir "${file}" DIRECTORY)
  get_filename_component(leaf "${file}" NAME)
  target_include_directories(${target} PRIVATE "${dir}")
  target_compile_definitions(${target} PRIVATE "${name}=\"${leaf}\"")
endfunction()

# Standard headers most sources include, precompiled once and reused by every library and test.
# Only headers without <string> (char_traits.h): gcc 12 drops the diagnostic pragmas of a
# precompiled header, and char_traits.h silences false warnings of its inlined copies by pragma.
set(MIZAR_STD_PCH_HEADERS)
foreach(h algorithm array bit cassert cmath cstdint cstdio cstdlib cstring functional limits map numeric
          optional span tuple type_traits unordered_map utility variant vector)
  list(APPEND MIZAR_STD_PCH_HEADERS "$<$<COMPILE_LANGUAGE:CXX>:<${h}$<ANGLE-R>>")
endforeach()
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/mizar_std_pch.cpp CONTENT "// Builds the precompiled standard headers.\n")
add_library(mizar_std_pch OBJECT ${PROJECT_BINARY_DIR}/mizar_std_pch.cpp)
target_link_libraries(mizar_std_pch PRIVATE mizar_warnings)
target_precompile_headers(mizar_std_pch PRIVATE ${MIZAR_STD_PCH_HEADERS})

# The compiler cache identifies a precompiled header by the "<file>.sum" beside it: gcc never
# writes the same header twice byte for byte, so a header built anew in another checkout would
# make every source that uses it miss. The sum names what the header is made of.
function(mizar_pch_checksum target)
  get_target_property(dir ${target} BINARY_DIR)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(file "${dir}/CMakeFiles/${target}.dir/cmake_pch.hxx.pch.sum")
  else()
    set(file "${dir}/CMakeFiles/${target}.dir/cmake_pch.hxx.gch.sum")
  endif()
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  # The flags with the checkout's own path taken out (the prefix maps name it).
  string(REPLACE "${PROJECT_SOURCE_DIR}" "." flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
  string(SHA256 sum "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} ${flags} ${MIZAR_STD_PCH_HEADERS} ${ARGN}")
  file(CONFIGURE OUTPUT "${file}" CONTENT "${sum}\n")
endfunction()
mizar_pch_checksum(mizar_std_pch pic)

# Test sources spend a good part of their time reading GoogleTest: their precompiled headers
# (tests/support) add it and the standard headers tests use most. gcc 12 loses the diagnostic
# pragmas of <string> in a precompiled header (see tests/support/CMakeLists.txt).
set(MIZAR_TEST_PCH_HEADERS ${MIZAR_STD_PCH_HEADERS})
# The support library's list of GoogleTest templates it instantiates comes last: the test sources
# then take those from the library instead of compiling them again.
foreach(h atomic chrono filesystem fstream memory string thread gtest/gtest.h testsupport/gtest_instances.h)
  list(APPEND MIZAR_TEST_PCH_HEADERS "$<$<COMPILE_LANGUAGE:CXX>:<${h}$<ANGLE-R>>")
endforeach()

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
    target_precompile_headers(${target} REUSE_FROM mizar_std_pch)
    # The release preset compiles the libraries in unity batches too (the debug preset keeps each
    # source compiling alone); a batch whose sources clash is split by the launcher.
    if(MIZAR_UNITY_LIBRARIES)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON
        CXX_COMPILER_LAUNCHER "${MIZAR_UNITY_LAUNCHER}" C_COMPILER_LAUNCHER "${MIZAR_UNITY_LAUNCHER}")
    endif()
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
  # Test sources spend most of their time on what they share (headers, GoogleTest's templates):
  # they compile in unity batches, through the launcher that splits a batch whose sources clash.
  # The libraries keep compiling each source alone.
  set_target_properties(${ARG_NAME} PROPERTIES UNITY_BUILD ON CXX_COMPILER_LAUNCHER "${MIZAR_UNITY_LAUNCHER}")
  set_property(GLOBAL APPEND PROPERTY MIZAR_TEST_TARGETS ${ARG_NAME})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} mizar_testsupport GTest::gmock GTest::gtest_main mizar_warnings)
  # Once every folder is read, so the whole link graph is known.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL mizar_reuse_test_pch [[${ARG_NAME}]])")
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

# Whether the target compiles with Qt's usage requirements (its -fPIC among them): walks the
# target's links and, from there, the links that pass usage requirements on.
function(mizar_uses_qt out target)
  get_target_property(queue ${target} LINK_LIBRARIES)
  set(seen)
  while(queue)
    list(POP_FRONT queue t)
    if(NOT t OR t MATCHES "^\\$<LINK_ONLY:" OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    if(t MATCHES "^Qt6::")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(TARGET ${t})
      get_target_property(next ${t} INTERFACE_LINK_LIBRARIES)
      if(next)
        list(APPEND queue ${next})
      endif()
    endif()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# Test executables reuse the precompiled headers of tests/support: gcc takes them only where
# they were built position-independent the same way, and tests that use Qt are compiled with
# Qt's -fPIC as the libraries are, the others with -fPIE.
function(mizar_reuse_test_pch target)
  mizar_uses_qt(qt ${target})
  if(qt)
    target_precompile_headers(${target} REUSE_FROM mizar_test_qt_pch)
  else()
    target_precompile_headers(${target} REUSE_FROM mizar_test_pch)
  endif()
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

# Every target of the folder and the folders below it.
function(mizar_all_targets out dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    mizar_all_targets(more "${sub}")
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The executables and modules of the folder and the folders below it that build into the stage.
function(mizar_staged_targets out dir)
  mizar_all_targets(targets "${dir}")
  set(staged)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|MODULE_LIBRARY|SHARED_LIBRARY)$")
      continue()
    endif()
    foreach(property LIBRARY_OUTPUT_DIRECTORY RUNTIME_OUTPUT_DIRECTORY)
      get_target_property(folder ${target} ${property})
      string(FIND "${folder}/" "${MIZAR_STAGE_DIR}/" at)
      if(at EQUAL 0)
        list(APPEND staged ${target})
        break()
      endif()
    endforeach()
  endforeach()
  set(${out} ${staged} PARENT_SCOPE)
endfunction()

# Unity batches of sources that neither clash nor come from different folders
# (cmake/unity_groups.py), chosen once every target is known. CMake's own batches take the sources
# in order, and the launcher cuts a batch at each clash and folder, each part reading its headers
# again.
function(mizar_unity_groups)
  mizar_all_targets(targets "${PROJECT_SOURCE_DIR}")
  set(lines "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(unity ${t} UNITY_BUILD)
    get_target_property(mode ${t} UNITY_BUILD_MODE)
    if(NOT unity OR mode STREQUAL "GROUP")
      continue()
    endif()
    get_target_property(size ${t} UNITY_BUILD_BATCH_SIZE)
    if(NOT size)
      set(size 8)
    endif()
    get_target_property(dir ${t} SOURCE_DIR)
    get_target_property(sources ${t} SOURCES)
    foreach(src IN LISTS sources)
      if(src MATCHES "\\$<" OR NOT src MATCHES "\\.(c|cc|cpp|cxx)$")
        continue()
      endif()
      # Sources CMake leaves out of its unity files, and those made by the build.
      set(skip FALSE)
      foreach(p SKIP_UNITY_BUILD_INCLUSION GENERATED HEADER_FILE_ONLY COMPILE_OPTIONS COMPILE_DEFINITIONS
                COMPILE_FLAGS INCLUDE_DIRECTORIES)
        get_source_file_property(v "${src}" TARGET_DIRECTORY ${t} ${p})
        if(v)
          set(skip TRUE)
          break()
        endif()
      endforeach()
      if(skip)
        continue()
      endif()
      get_filename_component(path "${src}" ABSOLUTE BASE_DIR "${dir}")
      string(APPEND lines "${t}\t${size}\t${path}\n")
    endforeach()
  endforeach()
  set(list_file "${PROJECT_BINARY_DIR}/mizar_unity_sources.txt")
  set(groups_file "${PROJECT_BINARY_DIR}/mizar_unity_groups.cmake")
  file(WRITE "${list_file}" "${lines}")
  execute_process(COMMAND ${MIZAR_PYTHON} "${PROJECT_SOURCE_DIR}/cmake/unity_groups.py" "${list_file}" "${groups_file}"
    RESULT_VARIABLE rc)
  # Without them the build keeps CMake's own batches, which the launcher cuts.
  if(NOT rc EQUAL 0)
    message(WARNING "cmake/unity_groups.py failed (${rc}): CMake's own unity batches are kept")
    return()
  endif()
  include("${groups_file}")
endfunction()
