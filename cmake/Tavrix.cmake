# Helpers shared by every folder's CMakeLists.txt.

# Which folders each layer may include. Includes are written from the repository root
# ("service/lut/LutData.h"); a library of a layer gets an include path that holds only its
# layer's folders (links in the build tree), so an include that points up or sideways fails to
# compile. An arrow only points down:
#   app → service, platform, agent;  service → platform, agent;  agent and platform: themselves.
# Inside app/ the same holds from folder to folder:
#   main.cpp → shell → settings, viewer, integration → service.
set(TAVRIX_LAYER_agent agent)
set(TAVRIX_LAYER_platform platform)
set(TAVRIX_LAYER_service service platform agent)
set(TAVRIX_LAYER_app_integration app/integration service platform agent)
set(TAVRIX_LAYER_app_settings app/settings service platform agent)
set(TAVRIX_LAYER_app_viewer app/viewer service platform agent)
set(TAVRIX_LAYER_app_shell app/shell app/settings app/viewer app/integration service platform agent)
set(TAVRIX_LAYER_app app service platform agent)

# The include root of a layer: a folder of the build tree with one link per folder it may see
# (a sub-folder such as app/shell is linked alone, below a folder of its own).
function(tavrix_layer_root layer out)
  set(root ${PROJECT_BINARY_DIR}/layers/${layer})
  if(NOT DEFINED TAVRIX_LAYER_${layer})
    message(FATAL_ERROR "no layer ${layer}")
  endif()
  foreach(folder ${TAVRIX_LAYER_${layer}})
    if(NOT EXISTS ${root}/${folder})
      get_filename_component(parent ${root}/${folder} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endforeach()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# tavrix_library(NAME [DIR dir] [LAYER layer] [DEPS ...] [PRIVATE_DEPS ...] [EXCLUDE regex])
# One library from every .cpp/.c under DIR (default: the current folder). With LAYER, its
# sources see only that layer's folders (above); without, the whole tree (test fixtures).
# A folder with no sources yet gives an interface library, so dependents link the same way
# either way.
function(tavrix_library name)
  cmake_parse_arguments(A "" "DIR;EXCLUDE;LAYER" "DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT A_DIR)
    set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(root ${PROJECT_SOURCE_DIR})
  if(A_LAYER)
    tavrix_layer_root(${A_LAYER} root)
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp ${A_DIR}/*.c)
  if(A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${A_EXCLUDE}")
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${root})
    target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
    # In the fuzz build the system's own libraries carry libFuzzer's coverage counters, so a
    # fuzz target learns from what its input does inside them, not only in its own file. (The
    # sanitizer runtime serves the counters in the programs that are not fuzz targets.)
    if(FUZZ AND A_LAYER)
      target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${root})
    target_link_libraries(${name} INTERFACE ${A_DEPS} ${A_PRIVATE_DEPS})
  endif()
endfunction()

# tavrix_tests(PREFIX [DEPS ...])
# Test programs of the current folder, one per label, from the file name's suffix:
#   *_test.cpp → unit, *_peer_test.cpp → peer, *_gl_test.cpp → gl, *_ui_test.cpp → ui.
# Each GoogleTest case becomes one CTest test carrying its label.
function(tavrix_tests prefix)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(label peer gl ui unit)
    set(mine "")
    foreach(f ${all})
      get_filename_component(n ${f} NAME)
      if(label STREQUAL "unit")
        if(NOT n MATCHES "_(peer|gl|ui)_test\\.cpp$")
          list(APPEND mine ${f})
        endif()
      elseif(n MATCHES "_${label}_test\\.cpp$")
        list(APPEND mine ${f})
      endif()
    endforeach()
    if(mine)
      set(exe ${prefix}_${label}_tests)
      add_executable(${exe} ${mine})
      target_link_libraries(${exe} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main)
      target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR})
      gtest_discover_tests(${exe}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        PROPERTIES LABELS ${label}
        DISCOVERY_TIMEOUT 60)
    endif()
  endforeach()
endfunction()

# tavrix_program_tests(NAME SOURCE... [DEPS ...] [DEFINITIONS ...])
# A test program that runs the built tavrix, whose path it gets as TAVRIX_PROGRAM: it is built
# after the program, and each GoogleTest case becomes one CTest test with the label ui.
# DEFINITIONS are further preprocessor definitions (NAME="value").
function(tavrix_program_tests name)
  cmake_parse_arguments(A "" "" "DEPS;DEFINITIONS" ${ARGN})
  add_executable(${name} ${A_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE TAVRIX_PROGRAM="$<TARGET_FILE:tavrix>"
    ${A_DEFINITIONS})
  add_dependencies(${name} tavrix)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    PROPERTIES LABELS ui
    DISCOVERY_TIMEOUT 60)
endfunction()

# tavrix_fuzzer(NAME SOURCE [DEPS ...] [CORPUS dir] [MAX_LEN bytes])
# A libFuzzer target, and a test (label unit) that runs it over its seed corpus (which keeps
# every input that once crashed it) and for a few seconds more, so CI proves it starts and finds
# nothing there. MAX_LEN is the largest input the fuzzer makes: what the parser accepts.
function(tavrix_fuzzer name source)
  cmake_parse_arguments(A "" "CORPUS;MAX_LEN" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  # New inputs go to a scratch folder in the build tree; the seed corpus stays as it is.
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
  file(MAKE_DIRECTORY ${work})
  set(args -max_total_time=5 -timeout=10 -rss_limit_mb=2048)
  if(A_MAX_LEN)
    list(APPEND args -max_len=${A_MAX_LEN})
  endif()
  list(APPEND args ${work})
  if(A_CORPUS)
    list(APPEND args ${A_CORPUS})
  endif()
  add_test(NAME fuzz.${name} COMMAND ${name} ${args})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS unit TIMEOUT 120)
endfunction()
