# Helpers shared by the library, test and benchmark folders.

# Headers every library precompiles: the Qt and standard headers nearly every
# source file includes.
set(VL_PCH_HEADERS
  <QtCore/QString> <QtCore/QVariant> <QtCore/QList> <QtCore/QHash>
  <QtCore/QMap> <QtCore/QByteArray> <QtCore/QDateTime> <QtCore/QObject>
  <memory> <functional> <vector> <string>)

# Sources compiled on their own rather than in a unity batch.  A batch is one
# translation unit, so file-local names (helpers in an anonymous namespace,
# file-wide constants) must be unique within their target: when a batch fails
# with "redefinition of '{anonymous}::...'", rename the newer helper or move a
# shared one into a header.  Sources that include their own .moc file are left
# out automatically: moc's code for their classes is meant to be compiled with
# the file alone.  None needs listing today: add one only with its reason.
set(VL_UNITY_SKIP)

# Marks the sources that must not join a unity batch (see VL_UNITY_SKIP).
function(vl_unity_exclusions sources)
  foreach(s IN LISTS sources)
    if(NOT s MATCHES "\\.cpp$")
      continue()
    endif()
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${s})
    file(STRINGS ${s} own_moc REGEX "^#include \"[^\"]*\\.moc\"")
    if(own_moc OR rel IN_LIST VL_UNITY_SKIP)
      set_source_files_properties(${s} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# The application's own sources compile without warnings: with VL_WERROR (the
# test command's build) a new warning fails the build, to be mended rather
# than silenced.  Tests and benchmarks keep warnings as warnings.
function(vl_warnings_as_errors target)
  if(VL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# vl_add_library(<name> DIRS <folders...> [EXCLUDE <files...>] [SHARED] LIBS <deps...>)
# Makes one library of every source in the folders (not their subfolders).  A
# layer whose folders hold no source yet still becomes a library, so that the
# layers above can link it before it is written.
function(vl_add_library name)
  cmake_parse_arguments(ARG "SHARED" "" "DIRS;EXCLUDE;LIBS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS
      ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.h
      ${PROJECT_SOURCE_DIR}/${dir}/*.qrc)
    list(APPEND sources ${found})
  endforeach()
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${PROJECT_SOURCE_DIR}/${ex})
  endforeach()
  set(has_cpp FALSE)
  foreach(s IN LISTS sources)
    if(s MATCHES "\\.cpp$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(NOT has_cpp)
    set(stub ${CMAKE_BINARY_DIR}/generated/${name}_empty.cpp)
    file(WRITE ${stub} "// ${name} has no sources yet.\n")
    list(APPEND sources ${stub})
  endif()
  vl_unity_exclusions("${sources}")
  if(ARG_SHARED)
    add_library(${name} SHARED ${sources})
  else()
    add_library(${name} STATIC ${sources})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  vl_warnings_as_errors(${name})
  if(has_cpp)
    target_precompile_headers(${name} PRIVATE ${VL_PCH_HEADERS})
  endif()
endfunction()

# vl_add_test(<name> DIRS <folders...> LIBS <deps...>)
# One GoogleTest binary of every test source in the folders, run by CTest
# headless.
function(vl_add_test name)
  cmake_parse_arguments(ARG "" "" "DIRS;LIBS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS
      ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  vl_unity_exclusions("${sources}")
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vl_testmain)
  target_precompile_headers(${name} REUSE_FROM vl_testmain)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VL_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data"
    TIMEOUT 900)
endfunction()
