# Warnings, sanitizers and the helpers every module's CMakeLists uses.

function(mica_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

if(MICA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# mica_link_sanitizer_defaults(<dir>): with MICA_SANITIZE, every executable defined under <dir>
# gets the one definition of the sanitizer defaults (cmake/SanitizerDefaults.cpp) as an object of
# its own. Called once, after every target exists.
function(mica_link_sanitizer_defaults dir)
  if(NOT MICA_SANITIZE)
    return()
  endif()
  if(NOT TARGET mica_sanitizer_defaults)
    add_library(mica_sanitizer_defaults OBJECT ${PROJECT_SOURCE_DIR}/cmake/SanitizerDefaults.cpp)
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_libraries(${target} PRIVATE mica_sanitizer_defaults)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    mica_link_sanitizer_defaults(${subdirectory})
  endforeach()
endfunction()
if(MICA_BUILD_FUZZERS)
  # Coverage instrumentation for every library, not only the harness: without it libFuzzer sees
  # the few edges of the harness file and none of the readers it feeds.
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()
if(MICA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Compiling the engine's, test and benchmark sources in batches: most of such a file's compile
# time goes to the headers it includes, which a batch parses once. For cold builds (CI); an edit
# recompiles its whole batch.
option(MICA_UNITY_BUILD "Compile the engine's, test suites' and benchmarks' sources in batches" OFF)
set(MICA_UNITY_BATCH 16 CACHE STRING "Sources per batch with MICA_UNITY_BUILD")
function(mica_unity_build target)
  if(MICA_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${MICA_UNITY_BATCH})
  endif()
endfunction()

# Precompiled headers. After the optimiser, most of a batch's compile time goes to parsing the
# standard library and the engine's most-included headers: the engine's modules, the game shell's
# library and the benchmarks take them from one precompiled header. A compiler takes such a header only when it was built with the
# options of the file that uses it, so one is built per optimisation level the build compiles with
# and shared by every target at that level. What each file includes is still its own: the include
# check compiles every file without precompiled headers. None of these headers defines anything
# that would give an object file code or a symbol of its own, nor brings mica::Value, which a
# reader's own `using rapidjson::Value` would then make ambiguous.
set(MICA_PCH_STD_HEADERS <algorithm> <atomic> <cmath> <cstdint> <cstdlib> <cstring> <functional> <map>
  <memory> <mutex> <string> <unordered_map> <utility> <vector>)
set(MICA_PCH_ENGINE_HEADERS core/base/Ref.h core/base/Log.h core/base/Types.h core/base/Vector.h
  core/base/PoolManager.h core/base/Settings.h core/math/Vec2.h core/math/Mat4.h core/math/Geometry.h
  core/event/EventDispatcher.h core/frame/Director.h core/frame/Scheduler.h
  scene/Node.h scene/Sprite.h scene/Scene.h renderer/Renderer.h renderer/Texture2D.h renderer/GLStateCache.h)
# Only clang's builds use them: g++ -O3 spends a batch's time in the optimiser, and loading its
# large header cost about what it saved (the script bindings in the release build).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(MICA_ENGINE_PCH ON)
else()
  set(MICA_ENGINE_PCH OFF)
endif()
# The precompiled headers' list: standard headers as they are, engine headers found through engine/.
function(mica_pch_headers out)
  set(headers ${MICA_PCH_STD_HEADERS})
  foreach(h ${MICA_PCH_ENGINE_HEADERS} ${ARGN})
    list(APPEND headers "\"${h}\"")
  endforeach()
  set(${out} ${headers} PARENT_SCOPE)
endfunction()

# Under the sanitizers the modules whose code the suites run hot keep the build's optimisation; the
# others (bindings, readers, widgets, ...) compile unoptimised: their optimised compile costs far more
# than the suites gain from it. Not with MICA_BUILD_FUZZERS: the fuzzer runs what it instruments.
set(MICA_SANITIZE_OPTIMISED_MODULES mica_base mica_core mica_renderer mica_scene)
# mica_optimisation_suffix(<target> <out>): "_O0" when <target> compiles unoptimised, "" otherwise.
function(mica_optimisation_suffix target out)
  set(suffix "")
  if(MICA_SANITIZE AND NOT MICA_BUILD_FUZZERS AND NOT target IN_LIST MICA_SANITIZE_OPTIMISED_MODULES)
    set(suffix _O0)
  endif()
  set(${out} ${suffix} PARENT_SCOPE)
endfunction()

# mica_use_engine_pch(<target> [SUFFIX _O0] [PIC]): <target> reuses the engine's precompiled header built
# with its options (_O0: with -O0 added, as the sanitised build's unoptimised targets are).
function(mica_use_engine_pch target)
  cmake_parse_arguments(P "PIC" "SUFFIX" "" ${ARGN})
  if(NOT MICA_ENGINE_PCH)
    return()
  endif()
  # A header is reused only by code compiled as it was: position-independent for the shared
  # engine's modules, as the compiler's default for the programs and libraries around them.
  set(pch mica_engine_pch${P_SUFFIX})
  if(P_PIC)
    set(pch ${pch}_pic)
  endif()
  if(NOT TARGET ${pch})
    set(stub ${PROJECT_BINARY_DIR}/${pch}.cpp)
    file(WRITE ${stub} "// Compiled only so that CMake builds the engine's precompiled header.\n")
    add_library(${pch} OBJECT ${stub})
    target_include_directories(${pch} PRIVATE ${PROJECT_SOURCE_DIR}/engine)
    mica_set_warnings(${pch})
    mica_pch_headers(headers)
    target_precompile_headers(${pch} PRIVATE ${headers})
    if(P_SUFFIX STREQUAL "_O0")
      target_compile_options(${pch} PRIVATE -O0)
    endif()
    if(P_PIC)
      set_target_properties(${pch} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    endif()
    mica_pch_timestamp(${pch})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${pch})
  mica_pch_timestamp(${target})
endfunction()

# Without the header's time stamp the compiler cache can tell when a clang header is unchanged.
function(mica_pch_timestamp target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
endfunction()

# mica_add_module(<target> DIRS <dir>... [EXCLUDE <dir>...] [PUBLIC_LIBS ...] [PRIVATE_LIBS ...] [OWN_PCH])
# OWN_PCH: the module sets its own precompiled headers instead of the engine's shared one.
# Sources are globbed from the listed folders (relative to engine/), so adding a class is adding files.
function(mica_add_module target)
  cmake_parse_arguments(M "OWN_PCH" "" "DIRS;EXCLUDE;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  set(srcs)
  foreach(d ${M_DIRS})
    file(GLOB_RECURSE s CONFIGURE_DEPENDS
      ${PROJECT_SOURCE_DIR}/engine/${d}/*.cpp ${PROJECT_SOURCE_DIR}/engine/${d}/*.c)
    list(APPEND srcs ${s})
  endforeach()
  foreach(x ${M_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "/engine/${x}/")
  endforeach()
  if(NOT srcs)
    # A module whose folder is still empty: keep the target so that dependents link.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    file(WRITE ${stub} "")
    set(srcs ${stub})
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/engine)
  target_link_libraries(${target} PUBLIC ${M_PUBLIC_LIBS} PRIVATE ${M_PRIVATE_LIBS})
  mica_set_warnings(${target})
  mica_unity_build(${target})
  mica_optimisation_suffix(${target} suffix)
  if(suffix STREQUAL "_O0")
    target_compile_options(${target} PRIVATE -O0)
  endif()
  set_property(GLOBAL APPEND PROPERTY MICA_MODULES ${target})
  set(pic "")
  if(MICA_SHARED_ENGINE)
    # Its objects go into the shared engine (engine/CMakeLists.txt).
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    set(pic PIC)
  endif()
  if(NOT M_OWN_PCH)
    mica_use_engine_pch(${target} SUFFIX "${suffix}" ${pic})
  endif()
endfunction()

# mica_engine_libs(<var> <lib>...): the libraries to link for <lib>...; with MICA_SHARED_ENGINE a
# module stands for the shared engine, which holds every module once (a module's archive linked
# beside it would be a second copy of its singletons).
function(mica_engine_libs var)
  set(libs ${ARGN})
  if(MICA_SHARED_ENGINE)
    get_property(modules GLOBAL PROPERTY MICA_MODULES)
    set(libs)
    foreach(lib ${ARGN})
      if(lib IN_LIST modules)
        set(lib mica_engine)
      endif()
      list(APPEND libs ${lib})
    endforeach()
    list(REMOVE_DUPLICATES libs)
  endif()
  set(${var} ${libs} PARENT_SCOPE)
endfunction()

# mica_check_engine_links(<dir>): with MICA_SHARED_ENGINE, fails the configuration when a target
# defined under <dir> (outside engine/) links a module's archive instead of the shared engine.
function(mica_check_engine_links dir)
  if(NOT MICA_SHARED_ENGINE)
    return()
  endif()
  get_property(modules GLOBAL PROPERTY MICA_MODULES)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    if(target IN_LIST modules OR target STREQUAL "mica_engine_shared")
      continue()
    endif()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(libs ${target} ${property})
      if(NOT libs)
        continue()
      endif()
      foreach(lib ${libs})
        if(lib IN_LIST modules)
          message(FATAL_ERROR "${target} links the module ${lib}: with MICA_SHARED_ENGINE link mica_engine "
            "(mica_engine_libs maps module names to it)")
        endif()
      endforeach()
    endforeach()
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    mica_check_engine_links(${subdirectory})
  endforeach()
endfunction()

# Most of a test file's compile time goes to parsing GoogleTest and to optimising its assertion
# macros: the suites share a precompiled header of GoogleTest and the engine's, and under the sanitizers their own
# code is not optimised (the engine they test keeps the build's optimisation). The header is
# built once, by mica_test_pch (tests/CMakeLists.txt), with the options every suite compiles with.
function(mica_speed_up_test_build target)
  if(TARGET mica_test_pch AND NOT target STREQUAL "mica_test_pch")
    target_precompile_headers(${target} REUSE_FROM mica_test_pch)
  else()
    # With the engine's most-included headers, which nearly every suite parses too.
    set(headers)
    if(MICA_ENGINE_PCH)
      mica_pch_headers(headers)
    endif()
    target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <gmock/gmock.h> ${headers})
  endif()
  mica_pch_timestamp(${target})
  if(MICA_SANITIZE OR MICA_TSAN)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# A suite measured at more than this many seconds (tests/suite-times.txt) runs as several ctest
# tests, so that the cores share it; 0 keeps every suite whole.
set(MICA_TEST_PART_SECONDS 20 CACHE STRING "Seconds of a suite past which ctest runs it in parts")

# mica_add_test_suite(<name> DIRS <dir>... [EXCLUDE <dir>...] LIBS <lib>... [LABELS ...])
# One GoogleTest executable per module, sources globbed from tests/<dir>; every test gets a timeout.
function(mica_add_test_suite name)
  cmake_parse_arguments(T "" "TIMEOUT" "DIRS;EXCLUDE;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(srcs)
  foreach(d ${T_DIRS})
    file(GLOB_RECURSE s CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${d}/*.cpp)
    list(APPEND srcs ${s})
  endforeach()
  foreach(x ${T_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "/tests/${x}/")
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  mica_engine_libs(T_LIBS ${T_LIBS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} mica_test_support)
  mica_set_warnings(${name})
  mica_speed_up_test_build(${name})
  mica_unity_build(${name})
  # Every machine renders the tests through Mesa's software rasteriser, GPU device node or not, so
  # that drawn pixels and what the driver allocates do not depend on the hardware.
  # One ctest test per GoogleTest suite, listed when the executable is built (cmake/MicaTestGroups.cmake);
  # the suites' measured times order them and split the long ones, and a change to them relinks.
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  set(times ${PROJECT_SOURCE_DIR}/tests/suite-times.txt)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${times})
  string(REPLACE ";" "|" labels "${T_LABELS}")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D TEST_EXE=$<TARGET_FILE:${name}> -D CTEST_FILE=${ctest_file}
      -D WORK_DIR=${PROJECT_BINARY_DIR} -D TIMEOUT=${T_TIMEOUT} -D LABELS=${labels}
      -D ENVIRONMENT=LIBGL_ALWAYS_SOFTWARE=1 -D TIMES=${times} -D PART_SECONDS=${MICA_TEST_PART_SECONDS}
      -P ${PROJECT_SOURCE_DIR}/cmake/MicaTestGroups.cmake
    BYPRODUCTS ${ctest_file}
    VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS [==[${ctest_file}]==])\n"
    "  include([==[${ctest_file}]==])\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# mica_add_fuzzer(<name> SOURCE <file> LIBS <lib>... CORPUS <dir>)
# Under clang the target links libFuzzer, whose replay (-runs=0) also holds every input to its
# memory limits; the libraries get coverage instrumentation only with MICA_BUILD_FUZZERS. Other
# compilers link a replay main. Either way ctest replays the seed corpus under the build's sanitizers.
function(mica_add_fuzzer name)
  cmake_parse_arguments(F "" "SOURCE;CORPUS" "LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCE})
  mica_engine_libs(F_LIBS ${F_LIBS})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  mica_set_warnings(${name})
  if(NOT MICA_BUILD_FUZZERS)
    # Built to replay the corpus: the harness's own code is not optimised (the readers it feeds are).
    target_compile_options(${name} PRIVATE -O0)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_test(NAME ${name}.corpus COMMAND ${name} -runs=0 ${F_CORPUS})
    if(MICA_SANITIZE)
      # The project's sanitizer defaults are in force, and an ASAN_OPTIONS given adds to them.
      add_test(NAME ${name}.sanitizer_defaults COMMAND ${name} -help=1)
      set_tests_properties(${name}.sanitizer_defaults PROPERTIES TIMEOUT 60 LABELS fuzz
        ENVIRONMENT "ASAN_OPTIONS=help=1:detect_leaks=0"
        PASS_REGULAR_EXPRESSION "detect_leaks\n[^\n]*Current Value: false.*intercept_tls_get_addr\n[^\n]*Current Value: false")
    endif()
  else()
    if(NOT TARGET mica_fuzz_replay_main)
      add_library(mica_fuzz_replay_main OBJECT ${PROJECT_SOURCE_DIR}/tests/fuzz/ReplayMain.cpp)
      mica_set_warnings(mica_fuzz_replay_main)
    endif()
    target_link_libraries(${name} PRIVATE mica_fuzz_replay_main)
    add_test(NAME ${name}.corpus COMMAND ${name} ${F_CORPUS})
  endif()
  set_tests_properties(${name}.corpus PROPERTIES TIMEOUT 120 LABELS fuzz)
  if(TARGET mica_fuzzers)
    add_dependencies(mica_fuzzers ${name})
  endif()
endfunction()
